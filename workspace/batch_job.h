// One batch as the window drives it, and the factory the window makes each batch with; the
// batch layer's BatchRun is the real one, a test may stand in another.
#ifndef TRELVO_WORKSPACE_BATCH_JOB_H_
#define TRELVO_WORKSPACE_BATCH_JOB_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_run.h"

namespace trelvo {

// Delivers its events to the BatchSink it was made with, on a thread of its own, as BatchSink
// describes. Its owner calls it, and destroys it, from one thread (the window's UI thread); the
// sink must outlive it. The destructor ends the batch as abort() does.
class BatchJob {
 public:
  virtual ~BatchJob() = default;
  // Returns at once; throws when the batch cannot begin.
  virtual void start() = 0;
  // The files in progress finish and are reported; no other file begins.
  virtual void request_stop() = 0;
  // Ends the batch now; no further event is sent once it returns.
  virtual void abort() = 0;
};

// `copy_paths[i]` is where the copy of `files[i]` goes; empty puts every copy beside its input.
using BatchJobFactory =
    std::function<std::unique_ptr<BatchJob>(std::vector<std::string> files, BatchSettings settings,
                                            std::vector<std::string> copy_paths, BatchSink& sink)>;

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_BATCH_JOB_H_
