#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process_posix.h"

namespace trelvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t KEPT_OUTPUT = 4096;
// How often the wait looks at the child when it writes nothing.
constexpr std::chrono::milliseconds LOOK_INTERVAL{50};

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
  SpawnRequest request;
  request.argv = argv;
  request.environment = environment;
  request.output = ChildStream::descriptor(output.write_end.get());
  request.error = request.output;
  request.default_signals = true;
  SpawnedProcess child(request);
  // Should this process die (killed by the batch that runs it, say), the watcher reads the end
  // of its lifeline and kills the whole group, so that no helper is left running unowned.
  Pipe lifeline = make_pipe();
  SpawnRequest watch;
  watch.argv = {"/bin/sh", "-c", "read -r line; kill -KILL 0"};
  watch.input = ChildStream::descriptor(lifeline.read_end.get());
  watch.group = child.pid();
  watch.default_signals = true;
  SpawnedProcess watcher(watch);
  lifeline.read_end.reset();
  output.write_end.reset();

  ChildOutcome outcome;
  const Clock::time_point deadline = Clock::now() + limit;
  bool pipe_open = true;
  for (;;) {
    if (const std::optional<ProcessExit> exit = child.ended()) {
      outcome.ending =
          exit->signaled ? ChildOutcome::Ending::kSignalled : ChildOutcome::Ending::kExited;
      outcome.code = exit->code;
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
  watcher.end_and_reap();
  if (pipe_open) read_available(output.read_end.get(), outcome.output);
  return outcome;
}

}  // namespace trelvo
