// The dates that messages about a file's times show, on both sides of 1970 and past the years
// that a single count of nanoseconds reaches.
#include "platform/file_times.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace trelvo {
namespace {

TEST(FileTimeText, GivesTheUtcDateOfAnySecondWithItsFraction) {
  struct Row {
    FileTime time;
    std::string text;
  };
  const std::vector<Row> rows = {
      {{0, 0}, "1970-01-01 00:00:00 UTC"},
      {{-1, 999'999'999}, "1969-12-31 23:59:59.999999999 UTC"},
      {{951'827'696, 5}, "2000-02-29 12:34:56.000000005 UTC"},
      {{-2'203'891'200, 0}, "1900-03-01 00:00:00 UTC"},
      {{-11'644'473'600, 100}, "1601-01-01 00:00:00.000000100 UTC"},
      {{10'413'792'000, 123'456'789}, "2300-01-01 00:00:00.123456789 UTC"},
      {{253'402'300'799, 0}, "9999-12-31 23:59:59 UTC"},
      {{253'402'300'800, 0}, "10000-01-01 00:00:00 UTC"},
      {{INT64_MIN, 0}, "-292277022657-01-27 08:29:52 UTC"},
      {{INT64_MAX, 999'999'999}, "292277026596-12-04 15:30:07.999999999 UTC"},
  };
  for (const Row& row : rows) EXPECT_EQ(file_time_text(row.time), row.text) << row.time.seconds;
}

// Rounding to a coarser clock passes; a time that the file system replaced is refused.
TEST(FileTimesHeld, TakesTheFileSystemsPrecisionButNotAnotherDate) {
  const FileTimes wanted{{1'577'836'800, 123'456'789}, {1'577'836'801, 500'000'000}};
  struct Row {
    const char* name;
    FileTimes held;
    bool kept;
  };
  const std::vector<Row> rows = {
      {"exact", wanted, true},
      {"to 100 ns", {{1'577'836'800, 123'456'700}, {1'577'836'801, 500'000'000}}, true},
      {"to FAT's 2 seconds and its day of access", {{1'577'750'400, 0}, {1'577'836'802, 0}}, true},
      {"modification 3 seconds off", {wanted.accessed, {1'577'836'804, 500'000'000}}, false},
      {"access 2 days off", {{1'577'664'000, 0}, wanted.modified}, false},
      {"ended in 2038", {wanted.accessed, {2'147'483'647, 0}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.kept) {
      EXPECT_NO_THROW(check_times_held("copy.jpg", wanted, row.held));
    } else {
      EXPECT_THROW(check_times_held("copy.jpg", wanted, row.held), std::runtime_error);
    }
  }
}

}  // namespace
}  // namespace trelvo
