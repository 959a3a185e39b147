/*
 * Implements the worker's streams on the C runtime's descriptors; the memory cap, the crash report
 * and the tie to the parent do nothing here.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "worker/worker_streams.h"

namespace trelvo {

long raw_write(int fd, const char* data, std::size_t size) {
  return _write(fd, data, static_cast<unsigned>(size));
}

long raw_read(int fd, char* data, std::size_t size) {
  return _read(fd, data, static_cast<unsigned>(size));
}

long raw_receive(int fd, char* data, std::size_t size, std::vector<int>&) {
  return raw_read(fd, data, size);
}

int take_standard_output() {
  // In text mode the runtime translates line endings, so a frame's bytes would no longer match its
  // length.
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  const int answer_fd = _dup(1);
  _setmode(answer_fd, _O_BINARY);
  _dup2(2, 1);
  return answer_fd;
}

bool limit_address_space(std::uint64_t) { return false; }

void report_crashes_after_refused_memory(void (*)()) {}

void lower_priority() { SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS); }

void end_with_parent() {}

}  // namespace trelvo
