// How a probe run inside a confined process names the outcome of one attempt: "ok", or the name
// of the errno it met, so that tests compare names rather than the C library's messages. Header
// only, as the probes are programs and a preloaded library of their own.
#ifndef TRELVO_TESTS_PLATFORM_ATTEMPT_RESULT_H_
#define TRELVO_TESTS_PLATFORM_ATTEMPT_RESULT_H_

#include <cerrno>
#include <cstring>
#include <string>

namespace trelvo::testing {

// `result` is what the call returned; errno is read only when it is negative.
inline std::string attempt_result(long result) {
  if (result >= 0) return "ok";
  switch (errno) {
    case EACCES:
      return "EACCES";
    case EPERM:
      return "EPERM";
    case ENOSYS:
      return "ENOSYS";
    case ENOTTY:
      return "ENOTTY";
    case EBADF:
      return "EBADF";
    case ENXIO:
      return "ENXIO";
    default:
      return std::strerror(errno);
  }
}

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_PLATFORM_ATTEMPT_RESULT_H_
