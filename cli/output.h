// Standard output or error, written through at every call so that a script reading the other end
// sees each line as soon as it is complete. Text is UTF-8; a Windows console gets it as UTF-16.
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

enum class Stream { standard_output, standard_error };

class Output {
 public:
  // On a Windows console this also switches on the escape sequences the progress bar uses.
  explicit Output(Stream stream);
  // Throws OutputError.
  void write(std::string_view text);
  bool is_terminal() const { return terminal_; }
  // Columns of the terminal, or 80 when they cannot be asked.
  int columns() const;

 private:
  Stream stream_;
  bool terminal_ = false;
};

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_OUTPUT_H_
