// trelvo-fault-worker: the worker with the faults of tests/batch/worker_faults.h, for the tests
// that watch the batch survive them.
#include <vips/vips8>

#include "tests/batch/worker_faults.h"
#include "trelvo/engine/result.h"
#include "worker/worker_core.h"

int main(int argc, char** argv) {
  return trelvo::run_worker(
      argc, argv, [](const trelvo::CompressRequest& request, const trelvo::LogCallback& log) {
        trelvo::run_fault_request(request, vips_concurrency_get(), log);
      });
}
