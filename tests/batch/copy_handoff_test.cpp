#include "batch/copy_handoff.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

CompressionResult reported(bool success, std::uint64_t new_size) {
  CompressionResult result;
  result.success = success;
  result.new_size = new_size;
  if (!success) result.error = "the worker's own failure";
  return result;
}

// What the worker writes through the copy's descriptor is only a candidate: the batch moves it
// into place when it is the size the worker reported and opens as its kind does, and otherwise
// leaves the earlier copy and no temporary file. The dates the copy keeps are the batch's to give,
// the input's from before the worker read it.
TEST(CopyHandoffTest, OnlyACopyOfTheReportedSizeAndKindTakesItsName) {
  constexpr std::string_view JPEG("\xFF\xD8\xFF\xE0 a small copy", 16);
  struct Row {
    const char* name;
    std::string written;
    CompressionResult result;
    const char* error;  // nullptr: the copy takes its name
    bool keep_dates = false;
  };
  const std::vector<Row> rows = {
      {"good", std::string(JPEG), reported(true, JPEG.size()), nullptr},
      {"good, keeping the dates", std::string(JPEG), reported(true, JPEG.size()), nullptr, true},
      {"size not as reported", std::string(JPEG), reported(true, JPEG.size() + 1),
       "The copy that was written is not the size its worker reported, so it was not kept"},
      {"not a picture", "<html> a small copy", reported(true, 19),
       "The copy that was written does not begin as a copy of its kind (Image) does, so it was not "
       "kept"},
      {"the worker failed", std::string(JPEG), reported(false, 0), "the worker's own failure"},
  };
  const FileTimes old_dates{{978'307'200, 5}, {978'393'600, 7}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const testing::TempDir dir;
    const std::string input = dir.file("photo.jpg");
    const std::string copy = dir.file("photo_compressed.jpg");
    testing::write_bytes(input, "the input");
    testing::write_bytes(copy, "an earlier copy");
    set_file_times(input, old_dates);
    CompressionResult result;
    {
      CopyHandoff handoff(input, copy, row.keep_dates);
      const std::vector<int> fds = handoff.descriptors();
      ASSERT_EQ(fds.size(), 2u);
      char first[9] = {};
      ASSERT_EQ(::pread(fds[0], first, sizeof first, 0), 9);
      EXPECT_EQ(std::string(first, 9), "the input");
      ASSERT_EQ(::pwrite(fds[1], row.written.data(), row.written.size(), 0),
                static_cast<ssize_t>(row.written.size()));
      result = handoff.deliver(row.result);
    }
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"photo.jpg", "photo_compressed.jpg"}));
    if (row.error == nullptr) {
      EXPECT_TRUE(result.success);
      EXPECT_EQ(result.output, copy);
      // Before the copy is read, which may move its access time.
      EXPECT_EQ(file_times_of(copy) == old_dates, row.keep_dates);
      EXPECT_EQ(testing::read_bytes(copy), row.written);
    } else {
      EXPECT_FALSE(result.success);
      EXPECT_EQ(result.error, row.error);
      EXPECT_FALSE(result.output.has_value());
      EXPECT_EQ(testing::read_bytes(copy), "an earlier copy");
    }
  }
}

}  // namespace
}  // namespace trelvo
