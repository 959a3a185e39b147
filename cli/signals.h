// Ctrl+C and termination requests for the main loop. The handlers only write a byte to a pipe;
// everything else happens on the main thread, which waits on that pipe.
#ifndef TRELVO_CLI_SIGNALS_H_
#define TRELVO_CLI_SIGNALS_H_

#include <signal.h>

#include <chrono>

namespace trelvo::cli {

enum class SignalEvent { none, interrupt, terminate, wake };

// One per process. Installs handlers for SIGINT, SIGTERM and SIGHUP, and one for SIGPIPE that
// does nothing, so that a closed output fails a write instead of ending the program with its
// workers still running. The destructor puts the previous handlers back.
class SignalPipe {
 public:
  SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;
  ~SignalPipe();

  // The next event, or `none` once `timeout` has passed without one.
  SignalEvent wait(std::chrono::milliseconds timeout);
  // Wakes wait() from any thread.
  void wake();

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
  struct sigaction old_hup_ {};
  struct sigaction old_pipe_ {};
};

// While alive, SIGINT is blocked in the calling thread. Threads started meanwhile inherit the
// mask, and so do the processes they start: the worker processes share our terminal's process
// group, and a Ctrl+C there must reach this program alone, which lets them finish their files.
class InterruptBlock {
 public:
  InterruptBlock();
  InterruptBlock(const InterruptBlock&) = delete;
  InterruptBlock& operator=(const InterruptBlock&) = delete;
  ~InterruptBlock();

 private:
  sigset_t old_mask_{};
};

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_SIGNALS_H_
