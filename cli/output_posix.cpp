/*
 * Sends text to standard output or error with no buffer in between, and asks for the terminal's
 * width at each call, so a resized window is noticed.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/output.h"

namespace trelvo::cli {
namespace {

int descriptor(Stream stream) {
  return stream == Stream::standard_output ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

Output::Output(Stream stream) : stream_(stream), terminal_(::isatty(descriptor(stream)) == 1) {}

void Output::write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor(stream_), text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw OutputError(std::string("cannot write the output: ") + std::strerror(errno));
    }
    // write() may take only part of the text, on a pipe for instance; the loop goes on with the
    // rest.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

int Output::columns() const {
  winsize size{};
  if (::ioctl(descriptor(stream_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace trelvo::cli
