// The dates that messages about a file's times show, on both sides of 1970 and past the years
// that a single count of nanoseconds reaches.
#include "platform/file_times.h"

#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
}  // namespace trelvo
