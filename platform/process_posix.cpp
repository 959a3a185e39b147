#include "platform/process_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "platform/spawn_owners_posix.h"

extern char** environ;

namespace trelvo {
namespace {

std::runtime_error system_error(const std::string& what, int error) {
  return std::runtime_error(what + ": " + std::strerror(error));
}

// An entry without '=' counts as a name in full, since substr() then runs to the end.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// This process's environment, with `changes` in place of the entries they name.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view name = name_of(*entry);
    const bool changed = std::any_of(changes.begin(), changes.end(),
                                     [&](const std::string& c) { return name_of(c) == name; });
    if (!changed) out.emplace_back(*entry);
  }
  out.insert(out.end(), changes.begin(), changes.end());
  return out;
}

// The pointers lead into `texts`, which must outlive them unchanged. The closing null is how
// posix_spawn finds the end of the list.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void add_stream(SpawnActions& actions, const ChildStream& stream, int target) {
  switch (stream.kind) {
    case ChildStream::Kind::kNullDevice:
      posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null",
                                       target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
      break;
    case ChildStream::Kind::kDescriptor:
      // The duplicate does not carry the close-on-exec flag, so an end from make_pipe() stays open
      // in the child under the number `target`.
      posix_spawn_file_actions_adddup2(actions.get(), stream.fd, target);
      break;
    case ChildStream::Kind::kInherited:
      break;
  }
}

// `si_status` holds the exit status after a normal exit and the signal number otherwise: exit(3)
// gives {false, 3}, a SIGKILL gives {true, 9}.
ProcessExit exit_of(const siginfo_t& info) { return {info.si_code != CLD_EXITED, info.si_status}; }

}  // namespace

SpawnedProcess::SpawnedProcess(const SpawnRequest& request) {
  if (request.argv.empty()) throw std::runtime_error(request.what + ": no program to run");
  const std::string what = request.what + " '" + request.argv[0] + "'";
  SpawnActions actions(what.c_str());
  add_stream(actions, request.input, STDIN_FILENO);
  add_stream(actions, request.output, STDOUT_FILENO);
  add_stream(actions, request.error, STDERR_FILENO);

  SpawnAttributes attributes(what.c_str());
  // A new session is a new group too, which a child that leads its session cannot change.
  short flags = request.new_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t defaults;
  sigemptyset(&defaults);
  if (request.default_signals) {
    for (const int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
      sigaddset(&defaults, signal_number);
    }
    flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    posix_spawnattr_setsigmask(attributes.get(), &no_signals);
    posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  }
  posix_spawnattr_setflags(attributes.get(), flags);
  posix_spawnattr_setpgroup(attributes.get(), request.group);

  std::vector<std::string> arguments = request.argv;
  std::vector<std::string> variables =
      request.environment_is_whole ? request.environment : environment_with(request.environment);
  const std::vector<char*> argument_pointers = pointers_to(arguments);
  const std::vector<char*> variable_pointers = pointers_to(variables);
  if (const int error = posix_spawn(&pid_, arguments[0].c_str(), actions.get(), attributes.get(),
                                    argument_pointers.data(), variable_pointers.data())) {
    throw system_error(what, error);
  }
  group_ = request.group == 0 ? pid_ : request.group;
}

namespace {

// Whether a process that has not yet ended (a zombie has) is still in `group`. Without /proc,
// as on systems other than Linux, none is seen.
bool group_has_live_members(pid_t group) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string_view name(entry->d_name);
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    std::ifstream in("/proc/" + std::string(name) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (name) state ppid pgrp ...", the name being any bytes up to the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) continue;
    char state = 0;
    long parent = 0;
    long member_of = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %ld %ld", &state, &parent, &member_of) != 3) {
      continue;
    }
    if (member_of == group && state != 'Z' && state != 'X') {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace

SpawnedProcess::~SpawnedProcess() { end_and_reap(); }

std::optional<ProcessExit> SpawnedProcess::ended() const {
  const std::lock_guard lock(mutex_);
  if (reaped_) return reaped_;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return std::nullopt;
  }
  // With WNOHANG, waitid also succeeds while the child still runs, and `si_pid` then stays zero.
  if (info.si_pid != pid_) return std::nullopt;
  return exit_of(info);
}

ProcessExit SpawnedProcess::wait_for_end() const {
  {
    // The lock is dropped before the blocking wait, so that another thread can call kill_group()
    // to end the very child being waited for.
    const std::lock_guard lock(mutex_);
    if (reaped_) return *reaped_;
  }
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    // Not ours to wait for any more (reaped elsewhere): say it was ended rather than that it
    // succeeded.
    if (errno != EINTR) return {true, SIGKILL};
  }
  return exit_of(info);
}

void SpawnedProcess::kill_group() {
  const std::lock_guard lock(mutex_);
  // SIGKILL cannot be caught or ignored, so every process of the group is on its way out when
  // this returns; a helper that the kernel has not quite ended yet goes a moment later.
  if (!reaped_) ::kill(-group_, SIGKILL);
}

ProcessExit SpawnedProcess::end_and_reap() {
  const std::lock_guard lock(mutex_);
  if (reaped_) return *reaped_;
  // The child, even when it has ended, is not reaped yet, so its group still exists.
  ::kill(-group_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = WIFSIGNALED(status) ? ProcessExit{true, WTERMSIG(status)}
                                : ProcessExit{false, WEXITSTATUS(status)};
  // The rest of the group has its SIGKILL but may take a moment to end (a large process takes a
  // while to give back its memory); until then it still runs for anyone who looks.
  constexpr auto GROUP_END_LIMIT = std::chrono::seconds(3);
  const auto until = std::chrono::steady_clock::now() + GROUP_END_LIMIT;
  while (::kill(-group_, 0) == 0 && group_has_live_members(group_) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return *reaped_;
}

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

}  // namespace trelvo
