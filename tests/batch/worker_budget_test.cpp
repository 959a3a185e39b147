// The rules that size a batch's pool (cores, free memory, files and the caller's wish) and share
// the cores among the files as they begin.
#include "batch/worker_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace trelvo {
namespace {

// Feeds tables of machine sizes and file lists to the three sizing functions and compares the
// numbers that come back with the expected ones. plan_workers fixes the pool for a whole batch,
// threads_wished turns one file's kind and size into a wish, and threads_for_file takes such a
// wish and divides the cores still free among the files about to begin. The last test chains
// threads_for_file calls, adding each answer to the cores in use before the next call, so one
// wrong share shows in the round's sum.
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
    // Rows that leave this out run with the default limit; the two that set it show half the limit
    // doubling the workers (6 to 12) and twice the limit halving them (6 to 3).
    std::uint64_t memory_limit = WORKER_MEMORY_LIMIT;
  };
  // Threads are the cores divided by the workers, rounded down: 15 / 6 gives 2, 15 / 4 gives 3. No
  // files still gives one worker.
  const std::vector<Row> rows = {
      {"one per core", 15, 64 * GiB, 200, 0, 15, 1},
      {"memory short", 15, 8 * GiB, 200, 0, 6, 2},
      {"memory very short", 15, GiB / 2, 200, 0, 1, 15},
      {"memory short, workers limited lower", 15, 8 * GiB, 200, 0, 12, 1, GiB / 2},
      {"memory short, workers limited higher", 15, 8 * GiB, 200, 0, 3, 5, 2 * GiB},
      {"memory unknown", 4, std::nullopt, 200, 0, 4, 1},
      {"fewer files than cores", 15, 64 * GiB, 4, 0, 4, 3},
      {"no files", 15, 64 * GiB, 0, 0, 1, 15},
      {"one asked for", 15, 64 * GiB, 200, 1, 1, 15},
      {"more asked for than cores", 2, 64 * GiB, 200, 8, 8, 1},
      {"two cores", 2, 64 * GiB, 200, 0, 2, 1},
  };
  for (const Row& row : rows) {
    const WorkerBudget b =
        plan_workers(row.cores, row.memory, row.files, row.requested, row.memory_limit);
    EXPECT_EQ(b.workers, row.workers) << row.name;
    EXPECT_EQ(b.threads_per_worker, row.threads) << row.name;
    // A caller may ask for more workers than cores. Eight on two cores makes the plan count 8
    // cores, so that each worker can hold one thread.
    EXPECT_EQ(b.cores, std::max(row.cores, row.workers)) << row.name;
  }
}

TEST(WorkerBudget, AFileGetsTheCoresTheFilesInProgressLeaveFree) {
  struct Row {
    const char* name;
    int cores;
    int in_use;
    std::size_t beginning;
    int wished;
    int threads;  // 0: it waits
  };
  // A wish of 1 gets the free cores divided by the files beginning, at least 1 while a core is
  // free: 15 / 6 gives 2, (4 - 2) / 5 gives 1. A bigger wish is capped at the cores and waits
  // until that many are free.
  const std::vector<Row> rows = {
      {"all busy, one finished", 15, 14, 1, 1, 1},
      {"the last file, the others done", 15, 0, 1, 1, 15},
      {"the last file, two still running", 15, 2, 1, 1, 13},
      {"a round of six on fifteen cores", 15, 0, 6, 1, 2},
      {"the same round's last file takes the rest", 15, 12, 1, 1, 3},
      {"more beginning than free cores", 4, 2, 5, 1, 1},
      {"nothing said to begin", 8, 0, 0, 1, 8},
      {"no core free", 4, 4, 1, 1, 0},
      {"a document first in a round gets its wish", 15, 0, 15, 13, 13},
      {"the picture after it waits", 15, 13, 14, 1, 1},
      {"a document waits while the cores it wants are busy", 15, 14, 1, 13, 0},
      {"and begins once they are free", 15, 2, 1, 13, 13},
      {"a document wishing for less than its share gets the share", 15, 0, 1, 4, 15},
      {"a wish beyond the cores is the cores", 4, 0, 1, 40, 4},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(threads_for_file(row.cores, row.in_use, row.beginning, row.wished), row.threads)
        << row.name;
  }
}

TEST(WorkerBudget, ADocumentWishesForAThreadPerPhotoItCouldHold) {
  constexpr std::uint64_t MiB = 1ull << 20;
  struct Row {
    const char* name;
    bool document;
    std::uint64_t size;
    int cores;
    int wished;
  };
  // The wish is the size over DOCUMENT_BYTES_PER_THREAD, rounded up and kept between 1 and the
  // cores.
  const std::vector<Row> rows = {
      {"a picture, however large", false, 900 * MiB, 15, 1},
      {"an empty document", true, 0, 15, 1},
      {"a small document", true, 100 * 1024, 15, 1},
      {"just over one photo", true, DOCUMENT_BYTES_PER_THREAD + 1, 15, 2},
      {"a deck of photos", true, 52 * MiB, 15, 13},
      {"more than the cores", true, 900 * MiB, 15, 15},
      {"one core", true, 900 * MiB, 1, 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(threads_wished(row.document, row.size, row.cores), row.wished) << row.name;
  }
}

// A whole round of beginnings, in the order the batch gives them: the threads in use never pass
// the cores, and the round leaves none idle.
TEST(WorkerBudget, SharingARoundNeverOversubscribes) {
  for (const int cores : {1, 2, 3, 7, 15, 64}) {
    for (int workers = 1; workers <= cores; ++workers) {
      int in_use = 0;
      // Counting down offers the last file all that is left: 15 cores and 6 workers give 2, 2, 2,
      // 3, 3, 3.
      for (std::size_t beginning = static_cast<std::size_t>(workers); beginning > 0; --beginning) {
        in_use += threads_for_file(cores, in_use, beginning, 1);
      }
      EXPECT_EQ(in_use, cores) << cores << " cores, " << workers << " workers";
    }
  }
}

}  // namespace
}  // namespace trelvo
