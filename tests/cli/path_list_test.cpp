// The lists of --files-from: which bytes end a path and which belong to it.
#include "cli/path_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvo::cli {
namespace {

using namespace std::string_literals;

TEST(PathList, KeepsACarriageReturnUnlessEveryLineEndsWithCrLf) {
  struct Row {
    std::string text;
    bool nul_separated;
    std::vector<std::string> paths;
  };
  const std::vector<Row> rows = {
      {"a.jpg\nb c.jpg\n\nlast.jpg", false, {"a.jpg", "b c.jpg", "last.jpg"}},
      {"", false, {}},
      // Not CR LF throughout: every CR is a byte of its name.
      {"ends in CR\r\nplain\n", false, {"ends in CR\r", "plain"}},
      {"only\r", false, {"only\r"}},
      {"\r\n\n", false, {"\r"}},
      // A text file written on Windows, an empty line and an unended last line included.
      {"a.jpg\r\n\r\nb c.jpg\r\nlast.jpg", false, {"a.jpg", "b c.jpg", "last.jpg"}},
      {"ends in CR\r\r\n", false, {"ends in CR\r"}},
      // NUL-separated: line ends are bytes of the names.
      {"line\nbreak\0ends in CR\r\0\0last"s, true, {"line\nbreak", "ends in CR\r", "last"}},
      {"windows\r\n\0"s, true, {"windows\r\n"}},
      {"no NUL at all\n", true, {"no NUL at all\n"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(split_path_list(row.text, row.nul_separated), row.paths)
        << ::testing::PrintToString(row.text) << (row.nul_separated ? " with --null" : "");
  }
}

}  // namespace
}  // namespace trelvo::cli
