#include "batch/worker_budget.h"

#include <algorithm>

namespace trelvo {

WorkerBudget plan_workers(int cores, std::optional<std::uint64_t> available_memory,
                          std::size_t files, int requested) {
  cores = std::max(cores, 1);
  int workers = requested;
  if (workers <= 0) {
    workers = cores;
    if (available_memory) {
      const std::uint64_t fit = *available_memory / 4 * 3 / WORKER_MEMORY_NEED;
      workers = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(workers), fit));
    }
  }
  workers = static_cast<int>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(workers, 1)), files));
  workers = std::max(workers, 1);
  return {workers, std::max(1, cores / workers)};
}

}  // namespace trelvo
