// What the window program's command line asks for: the window over some paths, or a text on a
// terminal. Read from the raw arguments before any toolkit exists, so that --help and --version
// work without a display.
#ifndef TRELVO_APP_COMMAND_LINE_H_
#define TRELVO_APP_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace trelvo {

struct WindowCommandLine {
  enum class Action { kRun, kHelp, kVersion, kError };
  Action action = Action::kRun;
  // For kError: what is wrong, one line without a line break.
  std::string error;
};

// `arguments` without the program's name. Single-dash words other than -h and -V are left to the
// window toolkit, which takes its own options (-platform, -style) from the same list; a word
// after "--" is always a path.
WindowCommandLine read_window_command_line(const std::vector<std::string>& arguments);

// The texts of --help and --version, each ending with a line break.
std::string window_help_text();
std::string window_version_text();

}  // namespace trelvo

#endif  // TRELVO_APP_COMMAND_LINE_H_
