// The window program's own words: help and version without a display, anything else the toolkit's
// or a path.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvo {
namespace {

using Action = WindowCommandLine::Action;

TEST(WindowCommandLine, HelpVersionAndUnknownOptionsBeforeAnyPath) {
  const struct {
    std::vector<std::string> words;
    Action action;
  } cases[] = {
      {{}, Action::kRun},
      {{"report.pdf", "photos"}, Action::kRun},
      {{"--help"}, Action::kHelp},
      {{"a.pdf", "-h"}, Action::kHelp},
      {{"--version"}, Action::kVersion},
      {{"-V", "--help"}, Action::kVersion},
      {{"--helpme"}, Action::kError},
      {{"--", "--help", "--version"}, Action::kRun},
      // The toolkit's own options have one dash.
      {{"-platform", "offscreen", "a.pdf"}, Action::kRun},
  };
  for (const auto& c : cases) {
    const WindowCommandLine line = read_window_command_line(c.words);
    EXPECT_EQ(line.action, c.action) << ::testing::PrintToString(c.words);
  }
  EXPECT_EQ(read_window_command_line({"--helpme"}).error,
            "unknown option '--helpme' (a file of that name goes after '--')");
  EXPECT_EQ(window_version_text(), "trelvo " TRELVO_VERSION "\n");
}

}  // namespace
}  // namespace trelvo
