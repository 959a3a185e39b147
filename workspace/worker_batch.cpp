/*
 * Adapts BatchRun to the BatchJob interface, so that callers can start, stop and abort a batch
 * without knowing its type. The factory holds the common options and adds each batch's own copy
 * paths.
 */
#include "workspace/worker_batch.h"

namespace trelvo {
namespace {

class WorkerBatch final : public BatchJob {
 public:
  WorkerBatch(std::vector<std::string> files, BatchSettings settings, const BatchOptions& options,
              BatchSink& sink)
      : run_(std::move(files), settings, options, sink) {}

  void start() override { run_.start(); }
  void request_stop() override { run_.request_stop(); }
  void abort() override { run_.abort(); }

 private:
  BatchRun run_;
};

}  // namespace

BatchJobFactory worker_batches(BatchOptions options) {
  return
      [options](std::vector<std::string> files, BatchSettings settings,
                std::vector<std::string> copy_paths, BatchSink& sink) -> std::unique_ptr<BatchJob> {
        BatchOptions run_options = options;
        // Set on a per-call copy, so the captured options stay unchanged and one batch's paths
        // never reach the next.
        run_options.output_paths = std::move(copy_paths);
        return std::make_unique<WorkerBatch>(std::move(files), settings, run_options, sink);
      };
}

}  // namespace trelvo
