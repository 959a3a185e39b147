// The search of a target size over a route whose copies' sizes are known in advance: which copy
// is left, how many are made, and that a copy whose pass failed is never the one left.
#include "target_size.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using testing::TempDir;

// The copies' sizes rung by rung on the ladder of quality 60 and limit 1280: 60, 50, 40 and 30
// at 1280 px, then 30 at 1024, 800, 640 and 480.
const std::vector<std::uint64_t> SIZES = {10000, 8700, 7500, 6200, 4000, 2600, 1700, 1000};
constexpr std::uint64_t FIXED = 500;

struct Search {
  std::size_t kept = 0;  // the rung whose copy is left at the path
  int passes = 0;
  std::vector<std::string> lines;
};

Search search(std::uint64_t target, std::optional<std::size_t> failing = std::nullopt) {
  const std::vector<TargetRung> ladder = target_ladder(60, 1280);
  TempDir dir;
  const std::string path = dir.file("copy.bin");
  Search found;
  CompressSettings settings;
  settings.target_size = target;
  make_within_target(
      path, settings, [&](const std::string& line) { found.lines.push_back(line); },
      [&](const CompressSettings& used, const std::string& at,
          const LogCallback&) -> std::optional<std::uint64_t> {
        ++found.passes;
        std::size_t rung = 0;
        while (!(ladder[rung] == TargetRung{used.quality, used.max_size})) ++rung;
        std::string bytes = std::to_string(rung) + ";";
        bytes.resize(SIZES[rung], '.');
        testing::write_bytes(at, bytes);
        if (failing == rung) throw std::runtime_error("the pages differ");
        return SIZES[rung] - FIXED;
      });
  found.kept = std::stoul(testing::read_bytes(path));
  EXPECT_EQ(file_size_of(path), SIZES[found.kept]);
  EXPECT_EQ(testing::temporary_files_in(dir.path()), std::vector<std::string>{});
  return found;
}

TEST(TargetSearch, LeavesTheHighestRungThatFitsOrElseTheSmallestCopy) {
  struct Row {
    std::uint64_t target;
    std::size_t kept;
  };
  const std::vector<Row> rows = {{10000, 0}, {9999, 1}, {7000, 3}, {6200, 3}, {6199, 4},
                                 {3000, 5},  {1700, 6}, {1200, 7}, {999, 7},  {501, 7}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    const Search found = search(row.target);
    EXPECT_EQ(found.kept, row.kept);
    EXPECT_LE(found.passes, MAX_TARGET_PASSES);
  }
}

TEST(TargetSearch, ACopyWhosePassFailedIsNeverLeft) {
  // Rung 4 alone would fit 4000; its pass fails, so the next that fits is left.
  const Search found = search(4000, 4);
  EXPECT_EQ(found.kept, 5u);
  EXPECT_THAT(found.lines, Contains(HasSubstr("no copy was made: the pages differ")));
  // Nothing fits and the smallest rung's pass fails: the smallest copy made is left.
  EXPECT_EQ(search(900, 7).kept, 6u);
}

TEST(TargetSearch, PartsBesidePicturesAboveTheTargetMakeOnePass) {
  const Search found = search(FIXED - 1);
  EXPECT_EQ(found.passes, 1);
  EXPECT_EQ(found.kept, 0u);
}

}  // namespace
}  // namespace trelvo
