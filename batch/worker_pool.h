// The batch's worker processes: starting each with its arguments and environment, a reader
// thread per worker that only queues what arrived for the batch thread, and the watch that ends
// a busy worker over its file's bounds of silence, time or memory.
//
// The batch thread alone starts, looks at and removes workers; only kill_all() and wake() may be
// called from any thread.
#ifndef TRELVO_BATCH_WORKER_POOL_H_
#define TRELVO_BATCH_WORKER_POOL_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "batch/copy_handoff.h"
#include "batch/time_bounds.h"
#include "batch/up_to_date.h"
#include "batch/worker_budget.h"
#include "batch/worker_failure.h"
#include "batch/worker_folders.h"
#include "platform/process_exit.h"
#include "platform/worker_process.h"
#include "protocol/worker_protocol.h"

namespace trelvo {

using Clock = std::chrono::steady_clock;

// One worker process and what the batch knows of it.
struct Worker {
  bool runs_programs = false;
  std::unique_ptr<WorkerTemporaryFolder> temporary;  // outlives the process
  std::unique_ptr<WorkerProcess> process;
  std::thread reader;  // joined before `process` is waited for and destroyed
  std::atomic<Clock::rep> heard_at{0};
  FrameReader frames;
  std::optional<std::size_t> file;
  // Of the file in progress: its threads, its size as the batch found it, its bounds and when
  // its time began to count, and the input as its record will tell it.
  int threads = 0;
  std::uint64_t file_size = 0;
  std::optional<FileStamp> input_stamp;
  TimeBounds bounds;
  Clock::time_point began_at;
  // The file in progress's input and temporary copy, which only the batch names.
  std::unique_ptr<CopyHandoff> handoff;
  std::optional<WorkerFault> fault;
  std::optional<std::string> cannot_start;
  bool ready = false;
  bool retiring = false;

  bool idle() const { return !file && !retiring && !fault; }
  // Takes no further file: told that its input ended, it exits.
  void retire();
};

// What a worker's reader thread brought: bytes of its output, or its end.
struct Arrival {
  int worker = 0;
  std::string bytes;  // empty at the end
  bool end = false;
};

// A removed worker, ended and waited for, and how it ended.
struct EndedWorker {
  std::unique_ptr<Worker> worker;
  ProcessExit exit;
};

using Workers = std::map<int, std::unique_ptr<Worker>>;

class WorkerPool {
 public:
  // `memory_limit` is the resident memory a worker may take for a file; `landlock_abi` as in
  // BatchOptions.
  WorkerPool(const WorkerBudget& budget, std::uint64_t memory_limit, int landlock_abi);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Ends every worker left and waits for it.
  ~WorkerPool();

  // Starts a worker of `program` for files whose route starts programs or does not; throws
  // std::runtime_error when it cannot.
  void spawn(const std::string& program, bool runs_programs);
  Workers& workers() { return workers_; }
  std::size_t busy_count() const;
  // The threads of the files in progress.
  int threads_in_use() const;
  // Workers that take files: neither retiring nor given up on.
  std::size_t live_count() const;

  // Waits until something arrived or `wake` (asked under the pool's lock) is true, at most
  // until the next look of watch() is due, and takes what arrived.
  std::deque<Arrival> take_arrivals(const std::function<bool()>& wake);
  // The same, waiting at most until `deadline`.
  std::deque<Arrival> take_arrivals_until(Clock::time_point deadline,
                                          const std::function<bool()>& wake);
  // Makes a waiting take_arrivals ask its `wake` again.
  void wake();
  // Ends worker `id` now and takes it out; nothing when there is none.
  std::optional<EndedWorker> remove(int id);
  // Ends every worker now, and every worker started from now on at once.
  void kill_all();
  // Ends every worker now and takes it out, with what it wrote.
  void end_all();
  // After kill_all(): waits for every reader thread, so that all the workers said is queued.
  void join_readers();
  // Gives up on each busy worker over its file's bounds, which it ends.
  void watch();

 private:
  const WorkerBudget budget_;
  const std::uint64_t memory_limit_;
  const int landlock_abi_;

  std::mutex inbox_mutex_;
  std::condition_variable inbox_ready_;
  std::deque<Arrival> inbox_;

  std::atomic<bool> killed_{false};
  std::mutex workers_mutex_;  // the map's shape, against kill_all()
  Workers workers_;
  int next_id_ = 0;
};

}  // namespace trelvo

#endif  // TRELVO_BATCH_WORKER_POOL_H_
