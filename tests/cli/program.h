// Runs the real trelvo-cli as a user's shell would: arguments, captured output, exit status, and
// signals sent to its whole process group, as a terminal sends Ctrl+C.
#ifndef TRELVO_TESTS_CLI_PROGRAM_H_
#define TRELVO_TESTS_CLI_PROGRAM_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace trelvo::testing {

class FolderForAnotherUser;

struct Finished {
  int exit_status = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// A running program in a process group of its own, with standard output and error in files.
class Program {
 public:
  Program(const std::string& program, const std::vector<std::string>& arguments,
          const std::string& working_folder);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();  // kills what is still running

  // What it has written to standard output so far.
  std::string out_so_far() const;
  // Waits until `ready(out_so_far())` holds; false when the program ended or time ran out first.
  bool wait_for_output(const std::function<bool(const std::string&)>& ready,
                       std::chrono::milliseconds limit);
  void signal_group(int number);
  Finished wait(std::chrono::milliseconds limit = std::chrono::seconds(120));

 private:
  pid_t pid_ = -1;
  std::string out_path_;
  std::string err_path_;
};

// The trelvo-cli of this build, run to its end in `working_folder`.
Finished run_cli(const std::vector<std::string>& arguments, const std::string& working_folder);

std::string cli_program();
// A copy of trelvo-cli in `folder`, with the worker beside it, where the copy looks for it.
std::string copy_cli_program(const FolderForAnotherUser& folder);

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_CLI_PROGRAM_H_
