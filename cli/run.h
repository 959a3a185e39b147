// The whole program: command line, inputs, one batch, reports and the exit status.
#ifndef TRELVO_CLI_RUN_H_
#define TRELVO_CLI_RUN_H_

#include <string>
#include <vector>

namespace trelvo::cli {

inline constexpr int EXIT_ALL_SUCCEEDED = 0;
inline constexpr int EXIT_SOME_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_INTERRUPTED = 130;
inline constexpr int EXIT_TERMINATED = 143;

// `arguments` are the words after the program's name; writes to standard output and error.
int run(const std::vector<std::string>& arguments);

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_RUN_H_
