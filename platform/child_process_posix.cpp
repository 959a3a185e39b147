#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/spawn_owners_posix.h"

extern char** environ;

namespace trelvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t KEPT_OUTPUT = 4096;
// How often the wait looks at the child when it writes nothing.
constexpr std::chrono::milliseconds LOOK_INTERVAL{50};

std::runtime_error system_error(const std::string& what, int error) {
  return std::runtime_error(what + ": " + std::strerror(error));
}

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The started child, leader of its own process group, and the lifeline watcher in that group.
// Until the child is reaped, its id cannot be given to another process, so signalling the group
// by that id reaches only what it started.
class ChildGroup {
 public:
  explicit ChildGroup(pid_t pid) : pid_(pid) {}
  ChildGroup(const ChildGroup&) = delete;
  ChildGroup& operator=(const ChildGroup&) = delete;
  ~ChildGroup() {
    if (pid_ > 0) end_and_reap();
  }

  pid_t pid() const { return pid_; }
  void set_watcher(pid_t watcher) { watcher_ = watcher; }

  // SIGKILL cannot be caught or ignored, so every process of the group is on its way out when
  // this returns; a helper that the kernel has not quite ended yet goes a moment later.
  void end_and_reap() {
    ::kill(-pid_, SIGKILL);
    reap(pid_);
    if (watcher_ > 0) reap(watcher_);
    pid_ = -1;
    watcher_ = -1;
  }

 private:
  static void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }

  pid_t pid_;
  pid_t watcher_ = -1;
};

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// Both ends close on exec, so that no other child inherits them.
Pipe make_pipe() {
  int ends[2];
#ifdef __linux__
  // Close-on-exec from the start, so that a child another thread starts meanwhile inherits
  // neither end.
  const int made = ::pipe2(ends, O_CLOEXEC);
#else
  const int made = ::pipe(ends);
#endif
  if (made != 0) throw system_error("Cannot make a pipe for a child process", errno);
  Pipe pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
  ::fcntl(pipe.read_end.get(), F_SETFD, FD_CLOEXEC);
  ::fcntl(pipe.write_end.get(), F_SETFD, FD_CLOEXEC);
  return pipe;
}

// This process's environment, with `changes` ("NAME=value") in place of the entries they name.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::vector<std::string> out;
  const auto changed = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    return std::any_of(changes.begin(), changes.end(),
                       [&](const std::string& change) { return change.starts_with(name); });
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!changed(*entry)) out.emplace_back(*entry);
  }
  out.insert(out.end(), changes.begin(), changes.end());
  return out;
}

// Starts `argv` with `input` as its standard input and `output` as its standard output and
// error (the null device for -1), in process group `group` (0: a new group it leads), with
// `environment` changed as run_child_process says.
pid_t spawn(const std::vector<std::string>& argv, int input, int output, pid_t group,
            const std::vector<std::string>& environment = {}) {
  SpawnActions actions("Cannot prepare a child process");
  if (input >= 0) {
    posix_spawn_file_actions_adddup2(actions.get(), input, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (output >= 0) {
    posix_spawn_file_actions_adddup2(actions.get(), output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), output, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
  }
  SpawnAttributes attributes("Cannot prepare a child process");
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
    sigaddset(&defaults, signal_number);
  }
  posix_spawnattr_setflags(attributes.get(),
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(attributes.get(), group);
  posix_spawnattr_setsigmask(attributes.get(), &no_signals);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);

  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  pointers.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  std::vector<std::string> variables = environment_with(environment);
  std::vector<char*> variable_pointers;
  variable_pointers.reserve(variables.size() + 1);
  for (std::string& variable : variables) variable_pointers.push_back(variable.data());
  variable_pointers.push_back(nullptr);
  pid_t pid = -1;
  if (const int error = posix_spawn(&pid, arguments[0].c_str(), actions.get(), attributes.get(),
                                    pointers.data(), variable_pointers.data())) {
    throw system_error("Cannot start '" + argv[0] + "'", error);
  }
  return pid;
}

void keep_tail(std::string& output, const char* data, std::size_t size) {
  output.append(data, size);
  if (output.size() > KEPT_OUTPUT) output.erase(0, output.size() - KEPT_OUTPUT);
}

// Reads what is there now; returns false once every writer has closed the pipe.
bool read_available(int fd, std::string& output) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      keep_tail(output, buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

}  // namespace

ChildOutcome run_child_process(const std::vector<std::string>& argv,
                               std::chrono::milliseconds limit,
                               const std::vector<std::string>& environment) {
  if (argv.empty()) throw std::runtime_error("No program to run");
  Pipe output = make_pipe();
  ::fcntl(output.read_end.get(), F_SETFL, O_NONBLOCK);
  ChildGroup child(spawn(argv, -1, output.write_end.get(), 0, environment));
  const pid_t pid = child.pid();
  // Should this process die (killed by the batch that runs it, say), the watcher reads the end
  // of its lifeline and kills the whole group, so that no helper is left running unowned.
  Pipe lifeline = make_pipe();
  child.set_watcher(
      spawn({"/bin/sh", "-c", "read -r line; kill -KILL 0"}, lifeline.read_end.get(), -1, pid));
  lifeline.read_end.reset();
  output.write_end.reset();

  ChildOutcome outcome;
  const Clock::time_point deadline = Clock::now() + limit;
  bool pipe_open = true;
  for (;;) {
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so that its group can still be signalled safely.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      throw system_error("Cannot wait for '" + argv[0] + "'", errno);
    }
    if (info.si_pid == pid) {
      if (info.si_code == CLD_EXITED) {
        outcome.ending = ChildOutcome::Ending::kExited;
      } else {
        outcome.ending = ChildOutcome::Ending::kSignalled;
      }
      outcome.code = info.si_status;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      outcome.ending = ChildOutcome::Ending::kTimedOut;
      break;
    }
    pollfd watched{output.read_end.get(), POLLIN, 0};
    const int wait_ms = static_cast<int>(std::min(left, LOOK_INTERVAL).count()) + 1;
    if (::poll(&watched, pipe_open ? 1 : 0, wait_ms) > 0) {
      pipe_open = read_available(output.read_end.get(), outcome.output);
    }
  }
  child.end_and_reap();
  if (pipe_open) read_available(output.read_end.get(), outcome.output);
  return outcome;
}

}  // namespace trelvo
