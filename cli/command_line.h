// The command line of trelvo-cli: options in the Debian style (long and short forms, values joined
// or separate, options anywhere before "--"), checked here so that a bad value never reaches a
// batch.
#ifndef TRELVO_CLI_COMMAND_LINE_H_
#define TRELVO_CLI_COMMAND_LINE_H_

#include <stdexcept>
#include <string>
#include <vector>

#include "batch/batch_run.h"

namespace trelvo::cli {

inline constexpr const char* PROGRAM_NAME = "trelvo-cli";

// A command line that cannot be run; the message is one line, without the program's name.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Action { run, help, version };

struct CommandLine {
  Action action = Action::run;
  BatchSettings settings;
  int jobs = 0;  // 0: the batch chooses
  bool json = false;
  bool quiet = false;
  bool verbose = false;
  // An input whose copy exists and is at least as new is reported up to date, not compressed.
  bool skip_existing = false;
  // Empty: each copy beside its input; otherwise the folder the copies go under.
  std::string output_folder;
  // Files of paths, one a line, read after the paths given as words; "-" is standard input.
  std::vector<std::string> files_from;
  // The paths in those files each end with a NUL byte in place of a line end.
  bool nul_separated = false;
  std::vector<std::string> paths;  // as given, in order
};

// `arguments` are the words after the program's name. Throws UsageError.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_COMMAND_LINE_H_
