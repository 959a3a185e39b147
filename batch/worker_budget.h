// How many workers a batch runs at once, how many threads each may use and how much memory.
//
// The rule: one worker per core, but no more workers than the files, and no more than the
// memory the machine has free can hold at WORKER_MEMORY_NEED each (three quarters of it, so
// the rest of the system keeps room). Threads share the cores: workers x threads <= cores.
// WORKER_MEMORY_NEED is a worker's measured peak on a 100-megapixel photo, rounded up.
#ifndef TRELVO_BATCH_WORKER_BUDGET_H_
#define TRELVO_BATCH_WORKER_BUDGET_H_

#include <cstddef>
#include <cstdint>
#include <optional>

namespace trelvo {

inline constexpr std::uint64_t WORKER_MEMORY_NEED = 1024ull << 20;
// What one worker may take for a file unless the batch says otherwise.
inline constexpr std::uint64_t WORKER_MEMORY_LIMIT = 2048ull << 20;
// A worker holding more than this once its file is done is replaced by a fresh one.
inline constexpr std::uint64_t WORKER_RETIRE_RESIDENT = 512ull << 20;

struct WorkerBudget {
  int workers = 1;
  int threads_per_worker = 1;
};

// `requested` workers when above 0 (still no more than the files), else the rule above.
WorkerBudget plan_workers(int cores, std::optional<std::uint64_t> available_memory,
                          std::size_t files, int requested);

}  // namespace trelvo

#endif  // TRELVO_BATCH_WORKER_BUDGET_H_
