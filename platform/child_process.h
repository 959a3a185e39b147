// Runs another program to its end, or ends it at a deadline, with nothing of it left behind.
#ifndef TRELVO_PLATFORM_CHILD_PROCESS_H_
#define TRELVO_PLATFORM_CHILD_PROCESS_H_

#include <chrono>
#include <string>
#include <vector>

namespace trelvo {

struct ChildOutcome {
  enum class Ending { kExited, kSignalled, kTimedOut };
  Ending ending = Ending::kExited;
  // The exit status for kExited, the signal's number for kSignalled.
  int code = 0;
  // The end of what the program wrote on its standard output and error, merged.
  std::string output;
};

// Runs `argv` (argv[0] is the program's path) in a new process group of its own, with standard
// input from the null device. Returns once the program has exited or `limit` has passed; either
// way, every process still left in its group, such as a helper it started, has been killed by
// then. `environment` holds "NAME=value" entries that the program gets in place of this
// process's own of those names. Throws std::runtime_error when the program cannot be started.
ChildOutcome run_child_process(const std::vector<std::string>& argv,
                               std::chrono::milliseconds limit,
                               const std::vector<std::string>& environment = {});

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_CHILD_PROCESS_H_
