// The batch layer: runs a list of files through worker processes (the trelvo-worker program) and
// reports each file to a sink in list order. No Qt; the window and the command line both sit on it.
//
// Every file runs in a separate, limited process, so a decoder that crashes, hangs or asks for too
// much memory fails that one file with a clear message while the batch goes on.
#ifndef TRELVO_BATCH_BATCH_RUN_H_
#define TRELVO_BATCH_BATCH_RUN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "trelvo/engine/result.h"
#include "trelvo/engine/settings.h"

namespace trelvo {

// The value every file of a batch is compressed with, as the front end made it.
using BatchSettings = CompressSettings;

// One file through the engine in the batch's own process: its input, the path of its copy, the
// batch's settings and where its log lines go.
using InProcessEngine =
    std::function<CompressionResult(const std::string& input, const std::string& copy,
                                    const BatchSettings& settings, const LogCallback& log)>;

// Begins each line of a file's log that its worker wrote on its standard error.
inline constexpr char WORKER_ERROR_PREFIX[] = "   stderr: ";

struct BatchOptions {
  // Worker processes at once; 0 lets the batch choose from the cores and the memory available.
  int workers = 0;
  // The cores the batch's files share (threads in use at once); 0 for those this process may
  // run on.
  int cores = 0;
  // The worker program; empty means trelvo-worker beside the running program.
  std::string worker_program;
  // Memory one worker may take for a file, 0 for the default; a file that needs more fails with
  // "this file needs more memory than allowed".
  std::uint64_t worker_memory_limit = 0;
  // A file whose worker says nothing (no log line, no result) for this long fails with
  // "timed out: no progress for N s": the base plus a share for every MiB of the input.
  int silence_limit_seconds = 60;
  double silence_limit_seconds_per_mib = 2.0;
  // A file that takes longer than this in all, however much its worker says, fails with
  // "timed out after N s": the base plus a share for every MiB of the input (a .doc gets more,
  // see batch/time_bounds.h). Counted from the moment its worker is ready.
  int total_limit_seconds = 60;
  double total_limit_seconds_per_mib = 4.0;
  // A worker whose resident memory is above this after a file is replaced by a fresh one,
  // 0 for the default.
  std::uint64_t retire_resident_bytes = 0;
  // The path of each file's copy, in list order; empty puts every copy beside its input.
  std::vector<std::string> output_paths;
  // The newest Landlock ABI the workers ask for, 0 for the newest the kernel offers; lower only
  // narrows their confinement, for a test of what an older kernel still guarantees.
  int landlock_abi = 0;
  // Empty, which is how the programs run: every file in a worker process within the limits
  // above. Set, the files run one after another through this call on the batch's own thread,
  // without those limits, with the same events: for a test of a front end that watches and
  // steers each engine call.
  InProcessEngine in_process_engine;
};

// The figures of a finished (or stopped) batch.
struct BatchSummary {
  std::size_t total = 0;      // files in the list
  std::size_t processed = 0;  // files that got a result; less than total after a stop
  std::size_t succeeded = 0;
  std::size_t failed = 0;
  std::uint64_t original_sum = 0;    // of the succeeded files
  std::uint64_t compressed_sum = 0;  // of the succeeded files
  bool stopped = false;
  // Why the workers ran without their confinement (platform/sandbox.h), as the first to run so
  // said; empty when they were confined.
  std::string unconfined;

  // Counts one file's result: processed, and succeeded with its sizes or failed.
  void count(const CompressionResult& result);
};

// Receives the events of one batch, on the batch's own thread, one call per event.
//
// Order: file_started calls come in list order, and several files may be in progress at once.
// The report of file i (file_report_begins, its file_log lines, file_finished) comes after
// file_finished of file i-1, so the reports read exactly as in a batch that ran one file after
// another; the report of the file at the head of the list is delivered live. file_done comes in
// any order, as soon as each file has its outcome, ahead of that file's report. batch_finished
// comes last, once.
class BatchSink {
 public:
  virtual ~BatchSink() = default;
  // A worker has begun file `index`.
  virtual void file_started(std::size_t index) = 0;
  // The report of file `index` begins; every earlier file has finished.
  virtual void file_report_begins(std::size_t index) = 0;
  // One line the engine logged for file `index`, without a line break.
  virtual void file_log(std::size_t index, const std::string& line) = 0;
  // The outcome of file `index`; a worker that crashed, hung or ran out of memory gives a failed
  // result whose error says so.
  virtual void file_finished(std::size_t index, const CompressionResult& result) = 0;
  // File `index` has the outcome its file_finished will bring, told at once, whichever files
  // before it are still running; a sink that follows only the reports leaves it as it is.
  virtual void file_done(std::size_t /*index*/, const CompressionResult& /*result*/) {}
  virtual void batch_finished(const BatchSummary& summary) = 0;
};

// One batch over `files`. start() returns at once; the events reach the sink on a thread of the
// batch. The destructor ends the batch as abort() does and waits for its thread.
class BatchRun {
 public:
  BatchRun(std::vector<std::string> files, BatchSettings settings, BatchOptions options,
           BatchSink& sink);
  BatchRun(const BatchRun&) = delete;
  BatchRun& operator=(const BatchRun&) = delete;
  ~BatchRun();

  // Throws std::runtime_error when the batch cannot begin (no worker program, say).
  void start();
  // No new file begins; the files in progress finish and are reported, the rest are not
  // reported at all, and batch_finished comes with `stopped` set.
  void request_stop();
  // Ends every worker now and removes the temporary files they left; no further event is sent.
  void abort();
  // Ends every worker now, as abort() does, but what the batch knows is still told: the files
  // that have their outcome are reported in list order, passing over the files that were in
  // progress, which get no report (the report of the one at the head may have begun), and
  // batch_finished follows with `stopped` set. A copy that a worker put in place without telling
  // its outcome is removed with its temporary files: no copy is left that was not reported.
  void stop_now();
  // Blocks until batch_finished has been delivered (or the batch was aborted).
  void wait();
  // The number of worker processes this batch runs at once (known from the construction on).
  int worker_count() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace trelvo

#endif  // TRELVO_BATCH_BATCH_RUN_H_
