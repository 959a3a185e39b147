/*
 * Splits a byte stream into lines as chunks arrive, holding an unfinished line in `partial_`
 * between calls until a newline or the stream's end completes it.
 */
#include "platform/bounded_lines.h"

#include <algorithm>

namespace trelvo {

BoundedLines::BoundedLines(std::size_t most_lines, std::size_t longest_line)
    : most_lines_(most_lines), longest_line_(longest_line) {}

void BoundedLines::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = std::min(bytes.find('\n'), bytes.size());
    const std::string_view piece = bytes.substr(0, end);
    // With a limit of 5 and "abc" held, the piece "defg" has room for 2 bytes: "abcde" is kept and
    // marked cut.
    const std::size_t room = longest_line_ - std::min(longest_line_, partial_.size());
    partial_.append(piece.substr(0, room));
    partial_cut_ = partial_cut_ || piece.size() > room;
    if (end == bytes.size()) return;
    end_line();
    bytes.remove_prefix(end + 1);
  }
}

void BoundedLines::end_line() {
  // Done before the empty check, so a bare "\r\n" is dropped too.
  if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
  if (!partial_.empty()) {
    if (lines_.size() < most_lines_) {
      lines_.push_back(partial_cut_ ? partial_ + "…" : partial_);
    } else {
      ++left_out_;
    }
  }
  partial_.clear();
  partial_cut_ = false;
}

std::vector<std::string> BoundedLines::take(bool stream_ended) {
  if (stream_ended) end_line();
  std::vector<std::string> out;
  // Emptying `lines_` renews the whole line allowance for later feeds.
  out.swap(lines_);
  if (left_out_ > 0) {
    out.push_back("… and " + std::to_string(left_out_) + " more lines left out");
    left_out_ = 0;
  }
  return out;
}

}  // namespace trelvo
