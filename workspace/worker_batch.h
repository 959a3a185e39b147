// Batches over the batch layer's worker processes: every file in a limited process of its own,
// several at once.
#ifndef TRELVO_WORKSPACE_WORKER_BATCH_H_
#define TRELVO_WORKSPACE_WORKER_BATCH_H_

#include "batch/batch_run.h"
#include "workspace/batch_job.h"

namespace trelvo {

BatchJobFactory worker_batches(BatchOptions options = {});

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_WORKER_BATCH_H_
