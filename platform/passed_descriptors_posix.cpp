/*
 * Carries a byte buffer and a few descriptors in one socket message, the descriptors travelling as
 * SCM_RIGHTS control data beside the bytes. Both directions size their control buffer by the same
 * maximum, so whatever the sender accepts fits at the receiver.
 */
#include "platform/passed_descriptors_posix.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trelvo {

long send_with_descriptors(int socket, const char* data, std::size_t size,
                           const std::vector<int>& fds) {
  // Checked first because the memcpy below would otherwise run past the fixed control buffer.
  if (fds.size() > MAX_PASSED_DESCRIPTORS) {
    errno = EINVAL;
    return -1;
  }
  iovec part{const_cast<char*>(data), size};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MAX_PASSED_DESCRIPTORS)] = {};
  if (!fds.empty()) {
    message.msg_control = control;
    // CMSG_SPACE counts trailing padding and CMSG_LEN does not: one descriptor on 64-bit Linux
    // gives 24 and 20.
    message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
  }
  return ::sendmsg(socket, &message, MSG_NOSIGNAL);
}

long receive_with_descriptors(int socket, char* data, std::size_t size,
                              std::vector<int>& received) {
  iovec part{data, size};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MAX_PASSED_DESCRIPTORS)] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const long n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  if (n < 0) return n;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    // Subtracting the header leaves the payload: a length of 24 less 16 is 8 bytes, two
    // descriptors.
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
      // From here the caller owns the descriptor and must close it.
      received.push_back(fd);
    }
  }
  return n;
}

}  // namespace trelvo
