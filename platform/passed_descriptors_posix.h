// Descriptors handed from one process to another over a Unix stream socket (SCM_RIGHTS): how a
// batch gives its confined worker a file's input and copy without naming any path to it.
#ifndef TRELVO_PLATFORM_PASSED_DESCRIPTORS_POSIX_H_
#define TRELVO_PLATFORM_PASSED_DESCRIPTORS_POSIX_H_

#include <cstddef>
#include <vector>

namespace trelvo {

// At most this many descriptors ride with one message.
inline constexpr std::size_t MAX_PASSED_DESCRIPTORS = 4;

// send() of `size` bytes, with `fds` riding along with the first of them; the bytes sent, or -1
// with errno set. Never raises SIGPIPE.
long send_with_descriptors(int socket, const char* data, std::size_t size,
                           const std::vector<int>& fds);

// recv() that appends the descriptors arriving with the bytes to `received`, each closed on
// exec; the bytes received, or -1 with errno set.
long receive_with_descriptors(int socket, char* data, std::size_t size, std::vector<int>& received);

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_PASSED_DESCRIPTORS_POSIX_H_
