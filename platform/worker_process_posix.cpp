#include "platform/worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/bounded_lines.h"
#include "platform/cgroup_memory.h"
#include "platform/passed_descriptors_posix.h"
#include "platform/process_posix.h"
#include "platform/sandbox_environment.h"

namespace trelvo {
namespace {

std::string system_message(int error) { return std::strerror(error); }

// What a file's log takes of a worker's standard error.
constexpr std::size_t MOST_ERROR_LINES = 200;
constexpr std::size_t LONGEST_ERROR_LINE = 1000;

// Reads the worker's standard error as it comes, so that a flood neither blocks the worker on
// a full pipe nor fills this process's memory.
class ErrorRelay {
 public:
  explicit ErrorRelay(UniqueFd read_end) : fd_(std::move(read_end)), thread_([this] { run(); }) {}
  ErrorRelay(const ErrorRelay&) = delete;
  ErrorRelay& operator=(const ErrorRelay&) = delete;
  ~ErrorRelay() {
    stop_ = true;
    thread_.join();
  }

  // What has been written so far, whether or not the thread has read it yet.
  std::vector<std::string> take() {
    const std::lock_guard lock(mutex_);
    drain();
    return lines_.take(ended_);
  }

 private:
  void run() {
    pollfd watched{fd_.get(), POLLIN, 0};
    while (!stop_) {
      // Woken now and then to see whether the worker is done with, even when a program it
      // started still holds the pipe open.
      if (::poll(&watched, 1, 200) <= 0) continue;
      const std::lock_guard lock(mutex_);
      if (!drain()) return;
    }
  }

  // False at the end of the stream.
  bool drain() {
    char buffer[1 << 14];
    while (!ended_) {
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return true;  // nothing more for now
      if (n == 0) ended_ = true;
      lines_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    return false;
  }

  UniqueFd fd_;
  std::mutex mutex_;
  BoundedLines lines_{MOST_ERROR_LINES, LONGEST_ERROR_LINE};
  bool ended_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

// The worker's standard input and output are one end of a socket pair: writes to a worker that
// died fail with EPIPE instead of raising SIGPIPE in the whole program (MSG_NOSIGNAL), and half
// a shutdown tells the worker its input ended. Its standard error is a pipe whose lines go to
// its file's log: none of its streams is a terminal it could type into.
struct WorkerProcess::Impl {
  UniqueFd socket;
  std::unique_ptr<SpawnedProcess> process;
  std::unique_ptr<ErrorRelay> errors;
};

WorkerProcess::WorkerProcess(const WorkerLaunch& launch) : impl_(std::make_unique<Impl>()) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::runtime_error("Cannot start the worker: " + system_message(errno));
  }
  impl_->socket = UniqueFd(ends[0]);
  const UniqueFd worker_end(ends[1]);

  SpawnRequest request;
  request.input = ChildStream::descriptor(worker_end.get());
  request.output = request.input;
  Pipe errors = make_pipe();
  ::fcntl(errors.read_end.get(), F_SETFL, O_NONBLOCK);
  request.error = ChildStream::descriptor(errors.write_end.get());
  request.what = "Cannot start the worker program";
  request.argv.push_back(launch.program);
  request.argv.insert(request.argv.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<std::string> changes;
  for (const auto& [name, value] : launch.environment) changes.push_back(name + "=" + value);
  request.environment = worker_environment(changes);
  request.environment_is_whole = true;
  // A process group of its own: what the worker leaves running is ended with it, and a
  // terminal's Ctrl+C reaches the batch's program alone, which decides what to do. The signal
  // mask is inherited, as the command line's shield against Ctrl+C asks. A session of its own
  // too, before it confines itself: a worker that a file takes over has no controlling terminal.
  request.new_session = true;
  impl_->process = std::make_unique<SpawnedProcess>(request);
  impl_->errors = std::make_unique<ErrorRelay>(std::move(errors.read_end));
}

WorkerProcess::~WorkerProcess() {
  kill();
  wait();
}

bool WorkerProcess::write(std::string_view bytes, const std::vector<int>& descriptors) {
  bool sent_any = false;
  while (!bytes.empty()) {
    const long n = send_with_descriptors(impl_->socket.get(), bytes.data(), bytes.size(),
                                         sent_any ? std::vector<int>() : descriptors);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent_any = true;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::size_t WorkerProcess::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(impl_->socket.get(), buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? 0 : static_cast<std::size_t>(n);
  }
}

void WorkerProcess::close_input() { ::shutdown(impl_->socket.get(), SHUT_WR); }

void WorkerProcess::kill() { impl_->process->kill_group(); }

ProcessExit WorkerProcess::wait() {
  impl_->process->wait_for_end();
  // Anything the worker left running in its group goes with it.
  const ProcessExit exit = impl_->process->end_and_reap();
  // A read() still blocked sees the end.
  ::shutdown(impl_->socket.get(), SHUT_RDWR);
  return exit;
}

bool WorkerProcess::has_ended() const { return impl_->process->ended().has_value(); }

std::optional<std::uint64_t> WorkerProcess::resident_bytes() const {
  if (impl_->process->ended()) return std::nullopt;
  std::ifstream statm("/proc/" + std::to_string(impl_->process->pid()) + "/statm");
  std::uint64_t size_pages = 0;
  std::uint64_t resident_pages = 0;
  if (!(statm >> size_pages >> resident_pages)) return std::nullopt;
  return resident_pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool WorkerProcess::hit_memory_limit() const { return false; }

std::vector<std::string> WorkerProcess::take_error_lines() { return impl_->errors->take(); }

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
