/*
 * Arithmetic on the caller's numbers, with no state of its own. plan_workers sets the worker count
 * and the shared core total; for each file, threads_wished turns its size into a wish, which
 * threads_for_file grants, enlarges or answers with 0.
 */
#include "batch/worker_budget.h"

#include <algorithm>

namespace trelvo {

WorkerBudget plan_workers(int cores, std::optional<std::uint64_t> available_memory,
                          std::size_t files, int requested, std::uint64_t memory_limit) {
  cores = std::max(cores, 1);
  int workers = requested;
  if (workers <= 0) {
    workers = cores;
    if (available_memory) {
      // Dividing before multiplying cannot overflow. With 8 cores, 8 GiB free and a limit of 1
      // GiB, 6 workers fit; a result of 0 is raised to 1 below.
      const std::uint64_t fit =
          *available_memory / 4 * 3 / std::max<std::uint64_t>(memory_limit, 1);
      workers = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(workers), fit));
    }
  }
  workers = static_cast<int>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(workers, 1)), files));
  // With no files the count is 0 here, and the division below needs at least 1.
  workers = std::max(workers, 1);
  // More workers than cores were asked for: each still runs a file on a thread of its own.
  return {workers, std::max(1, cores / workers), std::max(cores, workers)};
}

int threads_wished(bool document, std::uint64_t size, int cores) {
  if (!document) return 1;
  // Rounds up: 9 MiB gives 3 threads.
  const std::uint64_t pictures = (size + DOCUMENT_BYTES_PER_THREAD - 1) / DOCUMENT_BYTES_PER_THREAD;
  return static_cast<int>(
      std::clamp<std::uint64_t>(pictures, 1, static_cast<std::uint64_t>(std::max(cores, 1))));
}

int threads_for_file(int cores, int threads_in_use, std::size_t beginning, int wished) {
  cores = std::max(cores, 1);
  wished = std::clamp(wished, 1, cores);
  const int free_cores = cores - std::max(threads_in_use, 0);
  if (free_cores < wished) return 0;
  // With 8 cores, 2 in use and 3 files beginning, the share is 6 / 3 = 2; a wish of 4 still gets
  // 4, which the check above found free.
  const int share = free_cores / static_cast<int>(std::clamp<std::size_t>(beginning, 1, cores));
  return std::max(wished, share);
}

}  // namespace trelvo
