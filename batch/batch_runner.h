// What runs a batch's files in place of the worker processes (BatchOptions::runner), and what the
// batch gives it to tell their events with.
#ifndef TRELVO_BATCH_BATCH_RUNNER_H_
#define TRELVO_BATCH_BATCH_RUNNER_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_events.h"
#include "batch/up_to_date.h"
#include "trelvo/engine/result.h"

namespace trelvo {

// The batch as its runner sees it, on the batch's own thread. The files start in list order.
class BatchSteps {
 public:
  virtual ~BatchSteps() = default;
  virtual const std::vector<std::string>& files() const = 0;
  virtual const BatchSettings& settings() const = 0;
  // True once the batch was asked to end: no further file begins.
  virtual bool ending() const = 0;
  virtual void started(std::size_t index) = 0;
  virtual void log(std::size_t index, const std::string& line) = 0;
  // The outcome of file `index`, whose input was `input` (input_stamp, up_to_date.h) before it
  // ran; the copy's record is kept before the file is reported.
  virtual void finished(std::size_t index, const std::optional<FileStamp>& input,
                        const CompressionResult& result) = 0;
};

class BatchRunner {
 public:
  virtual ~BatchRunner() = default;
  // Runs the files until they are all done or steps.ending(); batch_finished follows.
  virtual void run(BatchSteps& steps) = 0;
};

}  // namespace trelvo

#endif  // TRELVO_BATCH_BATCH_RUNNER_H_
