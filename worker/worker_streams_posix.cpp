#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/passed_descriptors_posix.h"
#include "worker/worker_streams.h"

namespace trelvo {

long raw_write(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }

long raw_read(int fd, char* data, std::size_t size) { return ::read(fd, data, size); }

long raw_receive(int fd, char* data, std::size_t size, std::vector<int>& descriptors) {
  return receive_with_descriptors(fd, data, size, descriptors);
}

int take_standard_output() {
  // Not inherited: a program the engine starts must not hold the parent's stream open.
  const int answer_fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  ::dup2(2, 1);
  return answer_fd;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

bool limit_address_space(std::uint64_t bytes) {
  // AddressSanitizer reserves terabytes of address space for its shadow memory and cannot start
  // under any limit that matters; the parent's watch of resident memory still bounds the worker.
  if (bytes == 0 || ADDRESS_SANITIZER) return false;
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

namespace {

void (*refused_memory_handler)() = nullptr;

// Runs on the crashing thread, whose errno it sees. The handler is reset before it runs and the
// signal not blocked, so raising it again ends the process as the crash would have.
extern "C" void on_crash(int signal) {
  if (errno == ENOMEM) refused_memory_handler();
  std::raise(signal);
}

}  // namespace

void report_crashes_after_refused_memory(void (*refused_memory)()) {
  refused_memory_handler = refused_memory;
  struct sigaction action {};
  action.sa_handler = on_crash;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGTRAP}) sigaction(signal, &action, nullptr);
}

void lower_priority() {
  // Nice 5 weighs a third of the parent's share; a worker still has a core whenever one idles.
  constexpr int STEPS_BELOW = 5;
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, 0);
  if (errno == 0) setpriority(PRIO_PROCESS, 0, std::min(now + STEPS_BELOW, 19));
}

void end_with_parent() {
#ifdef __linux__
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) std::_Exit(0);  // the parent went before the line above
#endif
}

}  // namespace trelvo
