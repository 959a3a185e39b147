// The batch layer: runs a list of files through worker processes (the trelvo-worker program) and
// reports each file to a sink in list order. No Qt; the window and the command line both sit on it.
//
// Every file runs in a separate, limited process, so a decoder that crashes, hangs or asks for too
// much memory fails that one file with a clear message while the batch goes on.
#ifndef TRELVO_BATCH_BATCH_RUN_H_
#define TRELVO_BATCH_BATCH_RUN_H_

#include <memory>
#include <string>
#include <vector>

#include "batch/batch_events.h"

namespace trelvo {

// How a batch ends before its list does. Any thread may ask, at any time, and ask again: the
// batch ends in the soonest way it was asked for.
enum class BatchEnd {
  // No new file begins; the files in progress finish and are reported, the rest are not
  // reported at all, and batch_finished comes with `stopped` set.
  kAfterFilesInProgress,
  // Every worker ends now, but what the batch knows is still told: the files that have their
  // outcome are reported in list order, passing over the files that were in progress, which get
  // no report (the report of the one at the head may have begun), and batch_finished follows
  // with `stopped` set. A copy that a worker put in place without telling its outcome is removed
  // with its temporary files: no copy is left that was not reported.
  kReportingWhatIsKnown,
  // Every worker ends now and the temporary files they left are removed; no further event is
  // sent, from the moment of the call.
  kSilently,
};

// One batch over `files`. start() returns at once; the events reach the sink on a thread of the
// batch. The batch ends when its list is done or when stop() asks; the destructor stops it
// kSilently and waits for its thread.
class BatchRun {
 public:
  BatchRun(std::vector<std::string> files, BatchSettings settings, BatchOptions options,
           BatchSink& sink);
  BatchRun(const BatchRun&) = delete;
  BatchRun& operator=(const BatchRun&) = delete;
  ~BatchRun();

  // Throws std::runtime_error when the batch cannot begin (no worker program, say).
  void start();
  // Ends the batch before its list does, as `how` says; a runner (BatchOptions::runner) sees
  // it between files.
  void stop(BatchEnd how);
  // Blocks until batch_finished has been delivered (or the batch was stopped kSilently).
  void wait();
  // The number of worker processes this batch runs at once (known from the construction on).
  int worker_count() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace trelvo

#endif  // TRELVO_BATCH_BATCH_RUN_H_
