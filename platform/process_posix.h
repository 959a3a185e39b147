// Starting another program outside Windows, in a process group, and owning it until it is reaped:
// the one way the layers above start processes there.
#ifndef TRELVO_PLATFORM_PROCESS_POSIX_H_
#define TRELVO_PLATFORM_PROCESS_POSIX_H_

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_exit.h"
#include "platform/unique_fd_posix.h"

namespace trelvo {

// What one of the child's standard streams is.
struct ChildStream {
  enum class Kind { kNullDevice, kInherited, kDescriptor };
  Kind kind = Kind::kNullDevice;
  int fd = -1;

  static ChildStream null_device() { return {}; }
  static ChildStream inherited() { return {Kind::kInherited, -1}; }
  // The child gets a copy of `fd`, which this process keeps.
  static ChildStream descriptor(int fd) { return {Kind::kDescriptor, fd}; }
};

struct SpawnRequest {
  std::vector<std::string> argv;  // argv[0] is the program's path
  // "NAME=value" entries that the child gets in place of this process's own of those names.
  std::vector<std::string> environment;
  // True: the child gets `environment` alone, none of this process's own variables.
  bool environment_is_whole = false;
  ChildStream input;
  ChildStream output;
  ChildStream error;
  // 0: a new group that the child leads. Otherwise the group to join, whose leader must not have
  // been reaped yet.
  pid_t group = 0;
  // True (with `group` 0): the child leads a session of its own as well, and so has no
  // controlling terminal.
  bool new_session = false;
  // True: the child starts with no signal blocked and with SIGPIPE, SIGINT, SIGTERM, SIGHUP and
  // SIGCHLD handled by default. False: it keeps the calling thread's mask and the signals this
  // process ignores, as a plain exec would.
  bool default_signals = false;
  // The start of the message when the child cannot be started: "<what> '<argv[0]>': <reason>".
  std::string what = "Cannot start";
};

// A started child. Until it is reaped its id cannot be given to another process, so signalling
// its group reaches only the child and what joined or was started in that group. The destructor
// does what end_and_reap() does.
//
// kill_group() and ended() may be called from any thread; wait_for_end() and end_and_reap() from
// one thread.
class SpawnedProcess {
 public:
  // Throws std::runtime_error when the child cannot be started.
  explicit SpawnedProcess(const SpawnRequest& request);
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;
  ~SpawnedProcess();

  pid_t pid() const { return pid_; }
  // The child's exit once it has ended, without waiting; the child is not reaped.
  std::optional<ProcessExit> ended() const;
  // Blocks until the child has ended; the child is not reaped.
  ProcessExit wait_for_end() const;
  // SIGKILL to every process of the child's group; nothing once the child is reaped.
  void kill_group();
  // Kills what is left of the group, waits for the child and reaps it, and for the rest of the
  // group to end (a few seconds at most); its exit is then SIGKILL unless it had ended already.
  // Later calls return the same exit.
  ProcessExit end_and_reap();

 private:
  pid_t pid_ = -1;
  pid_t group_ = -1;
  mutable std::mutex mutex_;  // guards `reaped_`, so that no signal hits a reused id
  std::optional<ProcessExit> reaped_;
};

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// Both ends close on exec, so that no child inherits them unless it is given one as a stream.
// Throws std::runtime_error when the system has none to give.
Pipe make_pipe();

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_PROCESS_POSIX_H_
