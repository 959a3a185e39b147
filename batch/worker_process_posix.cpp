#include "batch/worker_process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>

#include "batch/cgroup_memory.h"
#include "platform/spawn_owners_posix.h"

extern char** environ;

namespace trelvo {
namespace {

std::string system_message(int error) { return std::strerror(error); }

std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : overrides) replaced |= entry.starts_with(name + "=");
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// The worker's standard input and output are one end of a socket pair: writes to a worker that
// died fail with EPIPE instead of raising SIGPIPE in the whole program (MSG_NOSIGNAL), and half
// a shutdown tells the worker its input ended.
struct WorkerProcess::Impl {
  pid_t pid = -1;
  int socket = -1;
  mutable std::mutex mutex;  // guards `reaped`, so that kill() never hits a reused pid
  bool reaped = false;
  ProcessExit exit;
};

WorkerProcess::WorkerProcess(const WorkerLaunch& launch) : impl_(std::make_unique<Impl>()) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::runtime_error("Cannot start the worker: " + system_message(errno));
  }
  SpawnActions actions("Cannot start the worker");
  posix_spawn_file_actions_adddup2(actions.get(), ends[1], 0);
  posix_spawn_file_actions_adddup2(actions.get(), ends[1], 1);

  std::vector<std::string> argv_texts{launch.program};
  argv_texts.insert(argv_texts.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<std::string> env_texts = environment_with(launch.environment);
  std::vector<char*> argv = pointers_to(argv_texts);
  std::vector<char*> envp = pointers_to(env_texts);

  // A process group of its own: what the worker leaves running is ended with it, and a
  // terminal's Ctrl+C reaches the batch's program alone, which decides what to do.
  SpawnAttributes attributes("Cannot start the worker");
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(attributes.get(), 0);
  pid_t pid = -1;
  const int e = posix_spawn(&pid, launch.program.c_str(), actions.get(), attributes.get(),
                            argv.data(), envp.data());
  ::close(ends[1]);
  if (e != 0) {
    ::close(ends[0]);
    throw std::runtime_error("Cannot start the worker program '" + launch.program +
                             "': " + system_message(e));
  }
  impl_->pid = pid;
  impl_->socket = ends[0];
}

WorkerProcess::~WorkerProcess() {
  kill();
  wait();
  ::close(impl_->socket);
}

bool WorkerProcess::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(impl_->socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::size_t WorkerProcess::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(impl_->socket, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? 0 : static_cast<std::size_t>(n);
  }
}

void WorkerProcess::close_input() { ::shutdown(impl_->socket, SHUT_WR); }

void WorkerProcess::kill() {
  const std::lock_guard lock(impl_->mutex);
  if (!impl_->reaped) ::kill(impl_->pid, SIGKILL);
}

ProcessExit WorkerProcess::wait() {
  {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->reaped) return impl_->exit;
  }
  // Wait for the end without reaping, so that the pid stays ours while kill() may still come.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(impl_->pid), &info, WEXITED | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
  const std::lock_guard lock(impl_->mutex);
  // The worker is a zombie now, so its group still exists: anything it left running goes too.
  ::kill(-impl_->pid, SIGKILL);
  int status = 0;
  while (::waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
  }
  impl_->reaped = true;
  if (WIFSIGNALED(status)) {
    impl_->exit = {true, WTERMSIG(status)};
  } else {
    impl_->exit = {false, WEXITSTATUS(status)};
  }
  // A read() still blocked sees the end.
  ::shutdown(impl_->socket, SHUT_RDWR);
  return impl_->exit;
}

bool WorkerProcess::has_ended() const {
  const std::lock_guard lock(impl_->mutex);
  if (impl_->reaped) return true;
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(impl_->pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == impl_->pid;
}

std::optional<std::uint64_t> WorkerProcess::resident_bytes() const {
  {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->reaped) return std::nullopt;
  }
  std::ifstream statm("/proc/" + std::to_string(impl_->pid) + "/statm");
  std::uint64_t size_pages = 0;
  std::uint64_t resident_pages = 0;
  if (!(statm >> size_pages >> resident_pages)) return std::nullopt;
  return resident_pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool WorkerProcess::hit_memory_limit() const { return false; }

std::string running_program_folder() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) throw std::runtime_error("Cannot find the running program: " + system_message(errno));
  path.resize(static_cast<std::size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

std::optional<std::uint64_t> available_memory_bytes() {
  std::optional<std::uint64_t> available;
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  std::uint64_t kib = 0;
  std::string unit;
  while (meminfo >> name >> kib >> unit) {
    if (name == "MemAvailable:") {
      available = kib * 1024;
      break;
    }
  }
  // A container's limit is often far below what the machine has free.
  const std::optional<std::uint64_t> group_room = own_cgroup_memory_room();
  if (group_room) available = std::min(available.value_or(*group_room), *group_room);
  return available;
}

}  // namespace trelvo
