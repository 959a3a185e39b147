// The lines of a stream that another program writes, kept for a log with bounded memory: each
// line is cut at a length, and once the kept lines reach a count the rest are only counted.
#ifndef TRELVO_PLATFORM_BOUNDED_LINES_H_
#define TRELVO_PLATFORM_BOUNDED_LINES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trelvo {

class BoundedLines {
 public:
  BoundedLines(std::size_t most_lines, std::size_t longest_line);

  void feed(std::string_view bytes);
  // The lines complete so far, and a line that the stream ended without ending; then a line
  // saying how many were left out, if any were. Empty lines are dropped. Starts afresh.
  std::vector<std::string> take(bool stream_ended);

 private:
  void end_line();

  std::size_t most_lines_;
  std::size_t longest_line_;
  std::vector<std::string> lines_;
  std::string partial_;
  bool partial_cut_ = false;
  std::size_t left_out_ = 0;
};

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_BOUNDED_LINES_H_
