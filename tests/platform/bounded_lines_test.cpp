// The lines of another program's stream, as a log keeps them.
#include "platform/bounded_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvo {
namespace {

TEST(BoundedLines, KeepsLinesAcrossPiecesCutsTheLongAndCountsWhatIsLeftOut) {
  struct Row {
    const char* name;
    std::vector<std::string> pieces;
    bool ended;
    std::vector<std::string> lines;
  };
  const std::vector<Row> rows = {
      {"a line split over pieces", {"one\ntw", "o\n"}, false, {"one", "two"}},
      {"CR LF ends and empty lines", {"one\r\n\n\ntwo\n"}, false, {"one", "two"}},
      {"an unended line waits for the end", {"one\ntwo"}, false, {"one"}},
      {"and is kept when the stream ends", {"one\ntwo"}, true, {"one", "two"}},
      {"a long line is cut, its rest dropped",
       {"abcdefgh", "ij\nnext\n"},
       false,
       {"abcdef…", "next"}},
      {"past the count only a number",
       {"1\n2\n3\n4\n5\n6\n"},
       false,
       {"1", "2", "3", "4", "… and 2 more lines left out"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // At most four lines are kept per take and six characters per line, the ellipsis coming on
    // top: "abcdefghij" gives "abcdef…", and six short lines give four plus a count of 2.
    BoundedLines lines(4, 6);
    for (const std::string& piece : row.pieces) lines.feed(piece);
    // The flag decides the fate of an unended tail: with false, "two" without its newline is held
    // back, with true it comes out as a line.
    EXPECT_EQ(lines.take(row.ended), row.lines);
  }
}

TEST(BoundedLines, EachTakeStartsAfresh) {
  BoundedLines lines(1, 100);
  lines.feed("first\nsecond\npart");
  // The unended "part" is neither returned nor counted, so only "second" is left out.
  EXPECT_EQ(lines.take(false), (std::vector<std::string>{"first", "… and 1 more lines left out"}));
  lines.feed("ial\nthird\n");
  // The held "part" joins "ial" across the take, and the count restarts: 1 for "third", not 2.
  EXPECT_EQ(lines.take(false),
            (std::vector<std::string>{"partial", "… and 1 more lines left out"}));
  // With nothing pending, ending the stream adds no empty line.
  EXPECT_TRUE(lines.take(true).empty());
}

}  // namespace
}  // namespace trelvo
