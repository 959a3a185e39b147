// A file descriptor the program writes its reports to, written through at every call so that a
// script reading the other end sees each line as soon as it is complete.
#ifndef TRELVO_CLI_OUTPUT_H_
#define TRELVO_CLI_OUTPUT_H_

#include <stdexcept>
#include <string_view>

namespace trelvo::cli {

// The reader went away (a closed pipe) or the disk is full.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  // Throws OutputError.
  void write(std::string_view text);
  bool is_terminal() const;
  // Columns of the terminal, or 80 when they cannot be asked.
  int columns() const;

 private:
  int fd_;
};

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_OUTPUT_H_
