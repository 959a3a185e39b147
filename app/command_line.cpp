/*
 * Settles what a start of the window program should do. The scan stops at the first word that
 * decides, and otherwise leaves the default action, which opens the window; paths are not
 * collected here.
 */
#include "app/command_line.h"

namespace trelvo {

WindowCommandLine read_window_command_line(const std::vector<std::string>& arguments) {
  WindowCommandLine line;
  // The first deciding word wins: `--help --bogus` gives the help, `--bogus --help` the error.
  for (const std::string& word : arguments) {
    if (word == "--") break;
    if (word == "--help" || word == "-h") {
      line.action = WindowCommandLine::Action::kHelp;
      return line;
    }
    if (word == "--version" || word == "-V") {
      line.action = WindowCommandLine::Action::kVersion;
      return line;
    }
    // Must stay below the tests for --help and --version, which begin with two dashes as well and
    // would be refused here.
    if (word.starts_with("--")) {
      line.action = WindowCommandLine::Action::kError;
      line.error = "unknown option '" + word + "' (a file of that name goes after '--')";
      return line;
    }
  }
  return line;
}

std::string window_help_text() {
  return "Usage: trelvo [FILE|FOLDER]...\n"
         "Open the Trelvo window, which writes beside every listed file a smaller copy named\n"
         "NAME_compressed.EXT. Files and folders given here join the list at once; a folder\n"
         "is walked with all its subfolders. A name that begins with '-' goes after '--'.\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "\n"
         "trelvo-cli makes the same copies from a terminal or a script.\n";
}

std::string window_version_text() { return std::string("trelvo ") + TRELVO_VERSION + "\n"; }

}  // namespace trelvo
