// One running worker program with its two byte streams: what the platform gives to start it,
// talk to it, bound it and end it. A POSIX and a Windows implementation.
#ifndef TRELVO_PLATFORM_WORKER_PROCESS_H_
#define TRELVO_PLATFORM_WORKER_PROCESS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process_exit.h"

namespace trelvo {

struct WorkerLaunch {
  std::string program;
  std::vector<std::string> arguments;
  // Set in the worker's environment on top of this process's own; outside Windows, of this
  // process's own only what reaches_worker() (platform/sandbox_environment.h) lets through.
  std::vector<std::pair<std::string, std::string>> environment;
  // Memory the worker may commit, 0 for no bound. Windows holds it in a job object; on POSIX
  // the caller passes it to the worker, which limits itself.
  std::uint64_t memory_limit = 0;
};

// Started in the constructor, which throws std::runtime_error when it cannot be. The destructor
// kills a worker still running and waits for it.
//
// read() runs on one thread while the others are called from another; kill() may be called from
// any thread at any time until wait() has returned.
class WorkerProcess {
 public:
  explicit WorkerProcess(const WorkerLaunch& launch);
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;
  ~WorkerProcess();

  // False when the worker no longer reads (it ended). `descriptors` (POSIX only; none on
  // Windows) ride with the first byte, and the worker gets copies of them.
  bool write(std::string_view bytes, const std::vector<int>& descriptors = {});
  // Blocks until bytes arrive; 0 once the worker's output is closed (it ended).
  std::size_t read(char* buffer, std::size_t size);
  // The worker sees the end of its input and finishes.
  void close_input();
  void kill();
  // Blocks until the worker has ended. Afterwards read() sees the end of the output even where
  // a program the worker started still holds it open.
  ProcessExit wait();
  // True once the worker has ended, without waiting.
  bool has_ended() const;
  // The worker's resident memory now, when the platform tells it.
  std::optional<std::uint64_t> resident_bytes() const;
  // True when the platform refused the worker memory over its bound (Windows job objects).
  bool hit_memory_limit() const;
  // The lines the worker wrote on its standard error since the last call, each cut at a sane
  // length and only so many kept, for its file's log; everything it wrote before its last frame
  // arrived is there. Empty where the worker's standard error is this program's (Windows).
  std::vector<std::string> take_error_lines();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The folder of the running program, UTF-8.
std::string running_program_folder();

// The cores this process may run on (its affinity), at least 1.
int usable_cores();

// Physical memory this machine can still give, in bytes, no more than the room under this
// process's control groups' limits; nothing when unknown.
std::optional<std::uint64_t> available_memory_bytes();

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_WORKER_PROCESS_H_
