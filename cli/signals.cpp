/*
 * Turns SIGINT, SIGTERM and SIGHUP into events that a normal thread can wait for. A handler writes
 * one byte to a pipe, and wait() polls the other end and maps the byte to an event; wake() uses
 * the same pipe from ordinary code. The handlers find the pipe through one global descriptor, so
 * only one SignalPipe can be in use at a time.
 */
#include "cli/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace trelvo::cli {
namespace {

// A handler receives only the signal number, so the descriptor has to be global; -1 means there is
// no pipe to write to.
volatile sig_atomic_t signal_write_fd = -1;

void on_signal(int number) {
  // The write may change errno, which the interrupted code could be about to read.
  const int saved_errno = errno;
  const char byte = number == SIGINT ? 'i' : 't';
  if (signal_write_fd >= 0) {
    [[maybe_unused]] const ssize_t ignored = ::write(signal_write_fd, &byte, 1);
  }
  errno = saved_errno;
}

// A handler that does nothing, rather than SIG_IGN, because an ignored signal stays ignored across
// exec while a handled one returns to its default.
void on_broken_pipe(int) {}

void install(int number, void (*handler)(int), struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(number, &action, old) != 0) {
    throw std::runtime_error(std::string("cannot install a signal handler: ") +
                             std::strerror(errno));
  }
}

}  // namespace

SignalPipe::SignalPipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  // Set before the handlers go in, so that the first signal already has a pipe to write to.
  signal_write_fd = write_fd_;
  install(SIGINT, on_signal, &old_int_);
  install(SIGTERM, on_signal, &old_term_);
  install(SIGHUP, on_signal, &old_hup_);
  install(SIGPIPE, on_broken_pipe, &old_pipe_);
}

SignalPipe::~SignalPipe() {
  ::sigaction(SIGPIPE, &old_pipe_, nullptr);
  ::sigaction(SIGHUP, &old_hup_, nullptr);
  ::sigaction(SIGTERM, &old_term_, nullptr);
  ::sigaction(SIGINT, &old_int_, nullptr);
  // Cleared once the old handlers are back and before the descriptors close, since a closed number
  // may be reused for another file.
  signal_write_fd = -1;
  ::close(write_fd_);
  ::close(read_fd_);
}

SignalEvent SignalPipe::wait(std::chrono::milliseconds timeout) {
  pollfd fd{read_fd_, POLLIN, 0};
  const int ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
  // A signal can also interrupt poll() with -1; its byte stays in the pipe for the next call.
  if (ready <= 0) return SignalEvent::none;
  char byte = 0;
  if (::read(read_fd_, &byte, 1) != 1) return SignalEvent::none;
  switch (byte) {
    case 'i':
      return SignalEvent::interrupt;
    case 't':
      return SignalEvent::terminate;
    default:
      return SignalEvent::wake;
  }
}

void SignalPipe::wake() {
  const char byte = 'w';
  [[maybe_unused]] const ssize_t ignored = ::write(write_fd_, &byte, 1);
}

InterruptBlock::InterruptBlock() {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask_);
}

// Restores the whole saved mask, so a SIGINT blocked beforehand stays blocked. It must run on the
// thread that built the object.
InterruptBlock::~InterruptBlock() { ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr); }

}  // namespace trelvo::cli
