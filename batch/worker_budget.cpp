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
  return {workers, std::max(1, cores / workers), cores};
}

int threads_for_file(int cores, int threads_in_use, std::size_t beginning) {
  const int free_cores = std::max(cores, 1) - std::max(threads_in_use, 0);
  const std::size_t sharing = std::max<std::size_t>(beginning, 1);
  if (free_cores <= 0) return 1;
  return std::max(1, static_cast<int>(static_cast<std::size_t>(free_cores) / sharing));
}

}  // namespace trelvo
