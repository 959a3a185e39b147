// Ctrl+C and termination requests for the main loop. The handlers only hand an event over;
// everything else happens on the main thread, which waits for the events here.
#ifndef TRELVO_CLI_SIGNALS_H_
#define TRELVO_CLI_SIGNALS_H_

#include <chrono>
#include <memory>

namespace trelvo::cli {

enum class SignalEvent { none, interrupt, terminate, wake };

// One per process. POSIX: handlers for SIGINT, SIGTERM and SIGHUP, and one for SIGPIPE that does
// nothing, so that a closed output fails a write instead of ending the program with its workers
// still running. Windows: a console control handler (Ctrl+C and Ctrl+Break interrupt; closing the
// console, logging off and shutting down terminate). The destructor puts the old handlers back.
class StopSignals {
 public:
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();

  // The next event, or `none` once `timeout` has passed without one.
  SignalEvent wait(std::chrono::milliseconds timeout);
  // Wakes wait() from any thread.
  void wake();

 private:
  struct Handlers;
  std::unique_ptr<Handlers> handlers_;
};

// While alive, the threads started by the calling thread, and the worker processes they start,
// leave Ctrl+C to this program. The workers share our terminal, whose Ctrl+C reaches every
// process attached to it; they must go on with their files until the batch tells them otherwise.
// POSIX: SIGINT is blocked in the calling thread, and the mask is inherited. Windows: nothing to
// do here; the workers run without a console (CREATE_NO_WINDOW), which Ctrl+C cannot reach.
class WorkerInterruptShield {
 public:
  WorkerInterruptShield();
  WorkerInterruptShield(const WorkerInterruptShield&) = delete;
  WorkerInterruptShield& operator=(const WorkerInterruptShield&) = delete;
  ~WorkerInterruptShield();

 private:
  struct Mask;
  std::unique_ptr<Mask> mask_;
};

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_SIGNALS_H_
