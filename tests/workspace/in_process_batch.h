// Batches whose files run one after another through an engine call (the real one unless a test
// replaces it) on the batch's thread in the test's process, so that a test can watch and steer
// each engine call.
#ifndef TRELVO_TESTS_WORKSPACE_IN_PROCESS_BATCH_H_
#define TRELVO_TESTS_WORKSPACE_IN_PROCESS_BATCH_H_

#include <functional>
#include <string>

#include "batch/batch_events.h"
#include "tests/support/single_file.h"
#include "trelvo/engine/compress.h"

namespace trelvo::testing {

using Compressor =
    std::function<CompressionResult(const std::string&, int, int, const LogCallback&)>;

// The engine as a batch of one worker with one thread calls it.
inline CompressionResult one_thread_engine(const std::string& input_file, int quality, int max_size,
                                           const LogCallback& log) {
  return compress_single_file(input_file, quality, max_size, log);
}

// An engine call that throws yields a failed result with the error's message. A stop takes
// effect between files: the batch's thread ends after the file under way.
BatchOptions in_process_batches(Compressor compress = one_thread_engine);

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_WORKSPACE_IN_PROCESS_BATCH_H_
