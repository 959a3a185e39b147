// How another program ended, as the platform tells it.
#ifndef TRELVO_PLATFORM_PROCESS_EXIT_H_
#define TRELVO_PLATFORM_PROCESS_EXIT_H_

namespace trelvo {

struct ProcessExit {
  bool signaled = false;  // ended by a signal (POSIX) or an exception code (Windows)
  int code = 0;           // exit status, or the signal

  bool operator==(const ProcessExit&) const = default;
};

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_PROCESS_EXIT_H_
