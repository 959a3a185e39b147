// Owner of one Windows file handle, closed when the owner goes unless it was handed on.
#ifndef TRELVO_PLATFORM_UNIQUE_HANDLE_WINDOWS_H_
#define TRELVO_PLATFORM_UNIQUE_HANDLE_WINDOWS_H_

#include <windows.h>

#include <utility>

namespace trelvo {

// Empty is INVALID_HANDLE_VALUE, which CreateFileW gives on failure.
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() {
    if (valid()) CloseHandle(handle_);
  }

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Hands the handle on, to the C runtime or to CloseHandle with its result checked.
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_UNIQUE_HANDLE_WINDOWS_H_
