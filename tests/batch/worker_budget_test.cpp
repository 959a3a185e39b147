// The rule that sizes a batch's pool: cores, free memory, files and the caller's wish.
#include "batch/worker_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace trelvo {
namespace {

TEST(WorkerBudget, WorkersTimesThreadsStayWithinTheCoresAndTheMemory) {
  constexpr std::uint64_t GiB = 1ull << 30;
  struct Row {
    const char* name;
    int cores;
    std::optional<std::uint64_t> memory;
    std::size_t files;
    int requested;
    int workers;
    int threads;
  };
  const std::vector<Row> rows = {
      {"one per core", 15, 64 * GiB, 200, 0, 15, 1},
      {"memory short", 15, 8 * GiB, 200, 0, 6, 2},
      {"memory very short", 15, GiB / 2, 200, 0, 1, 15},
      {"memory unknown", 4, std::nullopt, 200, 0, 4, 1},
      {"fewer files than cores", 15, 64 * GiB, 4, 0, 4, 3},
      {"no files", 15, 64 * GiB, 0, 0, 1, 15},
      {"one asked for", 15, 64 * GiB, 200, 1, 1, 15},
      {"more asked for than cores", 2, 64 * GiB, 200, 8, 8, 1},
      {"two cores", 2, 64 * GiB, 200, 0, 2, 1},
  };
  for (const Row& row : rows) {
    const WorkerBudget b = plan_workers(row.cores, row.memory, row.files, row.requested);
    EXPECT_EQ(b.workers, row.workers) << row.name;
    EXPECT_EQ(b.threads_per_worker, row.threads) << row.name;
  }
}

}  // namespace
}  // namespace trelvo
