/*
 * Implements StopSignals and WorkerInterruptShield with POSIX signals. Handlers do no more than
 * write a byte to a non-blocking pipe; wait() reads one byte per call and returns it as an event,
 * so queued events come out in order. The shield works apart from the pipe, by blocking SIGINT in
 * the calling thread for its lifetime.
 */
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "cli/signals.h"

namespace trelvo::cli {
namespace {

volatile sig_atomic_t signal_write_fd = -1;

void on_signal(int number) {
  const int saved_errno = errno;
  // SIGTERM and SIGHUP share a byte, so losing the terminal is handled as a termination request.
  const char byte = number == SIGINT ? 'i' : 't';
  if (signal_write_fd >= 0) {
    // write() is async-signal-safe, unlike locks or memory allocation, so a handler may call it.
    // On a full pipe it fails at once and the byte is dropped.
    [[maybe_unused]] const ssize_t ignored = ::write(signal_write_fd, &byte, 1);
  }
  errno = saved_errno;
}

void on_broken_pipe(int) {}

void install(int number, void (*handler)(int), struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Restarts many system calls that a signal interrupts, though not poll(), which returns early
  // with EINTR.
  action.sa_flags = SA_RESTART;
  if (::sigaction(number, &action, old) != 0) {
    throw std::runtime_error(std::string("cannot install a signal handler: ") +
                             std::strerror(errno));
  }
}

}  // namespace

// The self-pipe: the handlers write one byte, the main loop polls the other end.
struct StopSignals::Handlers {
  int read_fd = -1;
  int write_fd = -1;
  // The earlier dispositions, kept for the destructor to put back.
  struct sigaction old_int {};
  struct sigaction old_term {};
  struct sigaction old_hup {};
  struct sigaction old_pipe {};
};

StopSignals::StopSignals() : handlers_(std::make_unique<Handlers>()) {
  int fds[2];
  // O_CLOEXEC keeps both ends out of programs started by exec. O_NONBLOCK keeps a handler from
  // hanging when the pipe is full.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
  }
  handlers_->read_fd = fds[0];
  handlers_->write_fd = fds[1];
  // The handlers read this global, so it is filled in before the first of them is installed.
  signal_write_fd = handlers_->write_fd;
  install(SIGINT, on_signal, &handlers_->old_int);
  install(SIGTERM, on_signal, &handlers_->old_term);
  install(SIGHUP, on_signal, &handlers_->old_hup);
  install(SIGPIPE, on_broken_pipe, &handlers_->old_pipe);
}

StopSignals::~StopSignals() {
  ::sigaction(SIGPIPE, &handlers_->old_pipe, nullptr);
  ::sigaction(SIGHUP, &handlers_->old_hup, nullptr);
  ::sigaction(SIGTERM, &handlers_->old_term, nullptr);
  ::sigaction(SIGINT, &handlers_->old_int, nullptr);
  // By now the old handlers are back; the global is cleared before the descriptor it names is
  // closed.
  signal_write_fd = -1;
  ::close(handlers_->write_fd);
  ::close(handlers_->read_fd);
}

SignalEvent StopSignals::wait(std::chrono::milliseconds timeout) {
  pollfd fd{handlers_->read_fd, POLLIN, 0};
  // Zero is a timeout and -1 an error such as EINTR; both return none, and a byte already written
  // waits for the next call.
  if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return SignalEvent::none;
  char byte = 0;
  if (::read(handlers_->read_fd, &byte, 1) != 1) return SignalEvent::none;
  switch (byte) {
    case 'i':
      return SignalEvent::interrupt;
    case 't':
      return SignalEvent::terminate;
    default:
      return SignalEvent::wake;
  }
}

void StopSignals::wake() {
  const char byte = 'w';
  // A byte dropped here does no harm to the wake-up, since a full pipe makes poll() return anyway.
  [[maybe_unused]] const ssize_t ignored = ::write(handlers_->write_fd, &byte, 1);
}

struct WorkerInterruptShield::Mask {
  sigset_t old{};
};

WorkerInterruptShield::WorkerInterruptShield() : mask_(std::make_unique<Mask>()) {
  sigset_t block;
  sigemptyset(&block);
  // Only SIGINT is added to the mask; SIGTERM and SIGHUP still reach the threads started
  // meanwhile.
  sigaddset(&block, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &block, &mask_->old);
}

WorkerInterruptShield::~WorkerInterruptShield() {
  ::pthread_sigmask(SIG_SETMASK, &mask_->old, nullptr);
}

}  // namespace trelvo::cli
