// How many workers a batch runs at once, how many threads each file may use and how much memory.
//
// The rule: one worker per core, but no more workers than the files, and no more than the
// memory free (three quarters of it, so the rest of the system keeps room) can hold at each
// worker's memory limit. The limit is what a worker is planned for and what it may hold: a worker
// that goes beyond it is ended, so workers never together hold more than the plan gave them.
//
// Threads share the cores: each file, as it begins, gets the cores that the files in progress
// leave free, shared evenly with the other files beginning at the same moment, so the threads
// in use never add up to more than the cores. A file that begins while cores idle, near the end
// of a batch or after a worker's fault, thus spends them on its pictures. A document with many
// pictures (one per DOCUMENT_BYTES_PER_THREAD of it) is worth more: it waits, and the files after
// it with it, until the files in progress have left it that many cores, since on one thread it
// would hold the batch's end long after the others are done.
#ifndef TRELVO_BATCH_WORKER_BUDGET_H_
#define TRELVO_BATCH_WORKER_BUDGET_H_

#include <cstddef>
#include <cstdint>
#include <optional>

namespace trelvo {

// What one worker may hold for a file unless the batch says otherwise. The engine keeps every
// input below it: what a decoder cannot fit is refused before it is decoded.
inline constexpr std::uint64_t WORKER_MEMORY_LIMIT = 1024ull << 20;
// A worker holding more than this once its file is done is replaced by a fresh one.
inline constexpr std::uint64_t WORKER_RETIRE_RESIDENT = 512ull << 20;

// About one camera photo in a document.
inline constexpr std::uint64_t DOCUMENT_BYTES_PER_THREAD = 4ull << 20;

struct WorkerBudget {
  int workers = 1;
  // A worker's share when every worker is busy: what it starts with.
  int threads_per_worker = 1;
  // The threads all files in progress share, at least one per worker; the most one file gets.
  int cores = 1;
};

// `requested` workers when above 0 (still no more than the files), else the rule above with
// `memory_limit` for each worker.
WorkerBudget plan_workers(int cores, std::optional<std::uint64_t> available_memory,
                          std::size_t files, int requested,
                          std::uint64_t memory_limit = WORKER_MEMORY_LIMIT);

// The threads a file of `size` bytes can spend: a document one per DOCUMENT_BYTES_PER_THREAD,
// anything else one; never more than `cores`.
int threads_wished(bool document, std::uint64_t size, int cores);

// The threads for the next file to begin, which wishes for `wished`, when the files in progress
// hold `threads_in_use` of the `cores` and `beginning` files (this one included) may begin at
// the same moment; 0 when the file must wait for files in progress to finish.
int threads_for_file(int cores, int threads_in_use, std::size_t beginning, int wished);

}  // namespace trelvo

#endif  // TRELVO_BATCH_WORKER_BUDGET_H_
