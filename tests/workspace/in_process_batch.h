// A stand-in for the worker batches: every file runs one after another through an engine call
// (the real one unless a test replaces it) on one thread of the test's process, delivering the
// same events as the batch layer, so a test can watch and steer each engine call.
#ifndef TRELVO_TESTS_WORKSPACE_IN_PROCESS_BATCH_H_
#define TRELVO_TESTS_WORKSPACE_IN_PROCESS_BATCH_H_

#include <functional>
#include <string>

#include "trelvo/engine/compress.h"
#include "workspace/batch_job.h"

namespace trelvo::testing {

using Compressor =
    std::function<CompressionResult(const std::string&, int, int, const LogCallback&)>;

// The engine as a batch of one worker with one thread calls it.
inline CompressionResult one_thread_engine(const std::string& input_file, int quality, int max_size,
                                           const LogCallback& log) {
  return compress_single_file(input_file, quality, max_size, log);
}

// Every copy goes beside its input, whatever the window asks. An engine call that throws yields a
// failed result with the error's message. Stopping and aborting take effect between files: abort
// waits for the file under way.
BatchJobFactory in_process_batches(Compressor compress = one_thread_engine);

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_WORKSPACE_IN_PROCESS_BATCH_H_
