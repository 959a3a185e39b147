// Batches that run every file one after another through an engine call on one thread of this
// process, delivering the same events as the batch layer's worker processes.
#ifndef TRELVO_WORKSPACE_IN_PROCESS_BATCH_H_
#define TRELVO_WORKSPACE_IN_PROCESS_BATCH_H_

#include <functional>
#include <string>

#include "engine/compress.h"
#include "workspace/batch_job.h"

namespace trelvo {

using Compressor =
    std::function<CompressionResult(const std::string&, int, int, const LogCallback&)>;

// An engine call that throws yields a failed result with the error's message. Stopping and
// aborting take effect between files: abort waits for the file under way.
BatchJobFactory in_process_batches(Compressor compress = compress_single_file);

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_IN_PROCESS_BATCH_H_
