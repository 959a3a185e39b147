// What a batch is given and what it tells: its settings and options, the events its sink
// receives, and the figures of its end.
#ifndef TRELVO_BATCH_BATCH_EVENTS_H_
#define TRELVO_BATCH_BATCH_EVENTS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trelvo/engine/result.h"
#include "trelvo/engine/settings.h"

namespace trelvo {

class BatchRunner;

// The value every file of a batch is compressed with, as the front end made it.
using BatchSettings = CompressSettings;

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
  // Null, which is how the programs run: every file in a worker process within the limits
  // above. Set, it runs the files in their place, on the batch's own thread, with the same
  // events: for a test of a front end that watches and steers each engine call.
  std::shared_ptr<BatchRunner> runner;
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

}  // namespace trelvo

#endif  // TRELVO_BATCH_BATCH_EVENTS_H_
