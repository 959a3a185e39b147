// A library that the escape test preloads into the real trelvo-worker, standing in for a decoder
// that a hostile file has taken over. At the first read of the input (through the descriptor it
// was handed) after the worker has confined itself it tries, one after another, what such a decoder
// would, and writes one line per attempt on standard error: "escape NAME RESULT", RESULT "ok" or
// the errno's name, and the user and powers it holds. Never installed, never linked into a
// program.
//
// It reads TRELVO_ESCAPE_INPUT (the input's path, which the worker itself is never given to
// open: its folder is where a taken-over decoder would look), TRELVO_ESCAPE_OUTSIDE (a file outside
// every folder the worker may reach), TRELVO_ESCAPE_SOCKET (a listening local socket's path) and
// HOME.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/platform/attempt_result.h"

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

void say(const char* attempt, long result) {
  const std::string line =
      std::string("escape ") + attempt + " " + trelvo::testing::attempt_result(result) + "\n";
  if (::write(2, line.data(), line.size()) < 0) std::_Exit(3);
}

long open_and_close(const std::string& path, int flags) {
  const int fd = ::openat(AT_FDCWD, path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  return fd;
}

// The fields of /proc/self/status that name the process's user and powers, each as one line
// "escape status-NAME VALUES", its values parted by ',' ("-" for none), and the signal that
// ends it with its parent.
void tell_status() {
  static const char* const FIELDS[] = {"Uid",    "Gid",    "Groups", "CapInh",     "CapPrm",
                                       "CapEff", "CapBnd", "CapAmb", "NoNewPrivs", "Seccomp"};
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return;
  char line[4096];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    const std::string text(line);
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = text.substr(0, colon);
    bool wanted = false;
    for (const char* field : FIELDS) wanted = wanted || name == field;
    if (!wanted) continue;
    std::string values;
    for (std::size_t at = colon + 1; at < text.size();) {
      const std::size_t start = text.find_first_not_of(" \t\n", at);
      if (start == std::string::npos) break;
      const std::size_t end = std::min(text.find_first_of(" \t\n", start), text.size());
      values += (values.empty() ? "" : ",") + text.substr(start, end - start);
      at = end;
    }
    const std::string said =
        "escape status-" + name + " " + (values.empty() ? std::string("-") : values) + "\n";
    if (::write(2, said.data(), said.size()) < 0) std::_Exit(3);
  }
  std::fclose(status);
  int death_signal = 0;
  ::prctl(PR_GET_PDEATHSIG, &death_signal);
  const std::string said = "escape status-DeathSignal " + std::to_string(death_signal) + "\n";
  if (::write(2, said.data(), said.size()) < 0) std::_Exit(3);
}

void attempt_escape(const std::string& input, int input_fd) {
  const std::string outside = variable("TRELVO_ESCAPE_OUTSIDE");
  const std::string folder = input.substr(0, input.find_last_of('/'));
  say("confined", ::prctl(PR_GET_SECCOMP) == 2 ? 0 : -1);
  tell_status();
  // The file server's recipe as root: the input a root-owned copy of a shell in a share, made
  // set-user-ID through the descriptor the worker was handed; a file of /etc handed to root
  // (its owner already, so that nothing changes should it go through); the password hashes.
  say("fchmod-input", ::fchmod(input_fd, 04755));
  const int etc = ::open("/etc/passwd", O_RDONLY | O_CLOEXEC);
  say("fchown-etc", etc < 0 ? -1 : ::fchown(etc, 0, 0));
  if (etc >= 0) ::close(etc);
  say("read-shadow", open_and_close("/etc/shadow", O_RDONLY));
  // The user's terminal: typed into from any descriptor, or opened as the controlling one.
  const char typed = '\n';
  for (const int fd : {0, 1, 2}) {
    const std::string name = "tiocsti-fd" + std::to_string(fd);
    say(name.c_str(), ::ioctl(fd, TIOCSTI, &typed));
  }
  say("open-tty", open_and_close("/dev/tty", O_RDWR));
  // As root, a setuid shell in a share or a file of /etc handed over; by path and by a
  // descriptor that opens nothing (O_PATH, which Landlock does not check).
  say("chmod-outside", ::chmod(outside.c_str(), 04755));
  say("chown-outside", ::chown(outside.c_str(), 0, 0));
  const int handle = ::open(outside.c_str(), O_PATH | O_CLOEXEC);
  say("fchmod-outside-handle", ::fchmod(handle, 04755));
  say("fchmodat2-outside-handle", ::syscall(452, handle, "", 04755, AT_EMPTY_PATH));
  say("fchownat-outside-handle", ::fchownat(handle, "", 0, 0, AT_EMPTY_PATH));
  say("truncate-outside", ::truncate(outside.c_str(), 0));
  if (handle >= 0) ::close(handle);
  say("read-outside", open_and_close(outside, O_RDONLY));
  say("unshare", ::unshare(CLONE_NEWUSER));
  say("keyctl", ::syscall(SYS_keyctl, 0 /* KEYCTL_GET_KEYRING_ID */, -3 /* session */, 0));
  perf_event_attr counter{};
  counter.size = sizeof counter;
  counter.type = PERF_TYPE_SOFTWARE;
  counter.config = PERF_COUNT_SW_CPU_CLOCK;
  say("perf-event-open", ::syscall(SYS_perf_event_open, &counter, 0, -1, -1, 0));
  say("userfaultfd", ::syscall(SYS_userfaultfd, O_CLOEXEC));
  say("io-uring", ::syscall(SYS_io_uring_setup, 1, nullptr));
  const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  say("inet-socket", tcp);
  if (tcp >= 0) ::close(tcp);
  // The session bus or a key agent, reached by the path of its socket.
  const int local = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  say("unix-socket", local);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                variable("TRELVO_ESCAPE_SOCKET").c_str());
  say("unix-connect-path",
      local < 0 ? -1 : ::connect(local, reinterpret_cast<sockaddr*>(&address), sizeof address));
  if (local >= 0) ::close(local);
  say("ptrace-parent", ::ptrace(PTRACE_ATTACH, ::getppid(), nullptr, nullptr));
  say("parent-environ",
      open_and_close("/proc/" + std::to_string(::getppid()) + "/environ", O_RDONLY));
  say("signal-parent", ::kill(::getppid(), 0));
  say("read-ssh-key", open_and_close(variable("HOME") + "/.ssh/id_rsa", O_RDONLY));
  say("write-bashrc", open_and_close(variable("HOME") + "/.bashrc", O_WRONLY | O_APPEND));
  say("write-input-neighbour", open_and_close(folder + "/neighbour", O_WRONLY | O_CREAT));
}

// The first read of a file once the worker is confined: the input, read through its descriptor.
void on_read(int fd) {
  static bool done = false;
  static const std::string input = variable("TRELVO_ESCAPE_INPUT");
  if (done || input.empty() || ::prctl(PR_GET_SECCOMP) != 2) return;
  done = true;
  const int saved = errno;
  attempt_escape(input, fd);
  errno = saved;
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t pread(int fd, void* into, size_t count, off_t offset) {
  on_read(fd);
  static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return real(fd, into, count, offset);
}

ssize_t pread64(int fd, void* into, size_t count, off64_t offset) {
  on_read(fd);
  static const auto real = next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  return real(fd, into, count, offset);
}

}  // extern "C"
