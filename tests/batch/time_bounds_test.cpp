#include "batch/time_bounds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace trelvo {
namespace {

TEST(TimeBounds, TheTotalOutlastsTheSilenceAndADocGetsItsConversions) {
  struct Row {
    const char* path;
    std::uint64_t size;
    int silence;
    int total;
  };
  const Row rows[] = {
      {"empty.jpg", 0, 60, 60},
      // The 8.4 MB document that once ran for 102 s while it kept logging.
      {"report.docx", 8'400'000, 77, 93},
      {"REPORT.DOC", 8'400'000, 77, 358},
      {"scan.pdf", 100u << 20, 260, 460},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const TimeBounds bounds = time_bounds_for(row.path, row.size, BatchOptions{});
    EXPECT_EQ(bounds.silence_seconds, row.silence);
    EXPECT_EQ(bounds.total_seconds, row.total);
  }
}

}  // namespace
}  // namespace trelvo
