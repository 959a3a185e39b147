// Owner of one file descriptor, closed when the owner goes.
#ifndef TRELVO_PLATFORM_UNIQUE_FD_POSIX_H_
#define TRELVO_PLATFORM_UNIQUE_FD_POSIX_H_

#include <unistd.h>

#include <utility>

namespace trelvo {

// A negative value means nothing is owned. Moving leaves -1 behind, so a moved-from owner closes
// nothing.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // Without this check a self-move would close the very descriptor it should keep.
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a later reset() or the destructor do nothing.
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_UNIQUE_FD_POSIX_H_
