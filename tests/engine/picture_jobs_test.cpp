// The read-ahead window of pictures re-encoded side by side: when a job's estimate comes back,
// and that results still come back in the order the jobs were given.
#include <cstdint>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "picture/picture_jobs.h"

namespace trelvo {
namespace {

// A gate keeps the oldest job running while later ones end, and the callback given to take() runs
// during that wait. There the tests probe has_room() or submit more jobs, then open the gate,
// without which take() would never return. The takes that follow show results and exceptions in
// the order of submission.
constexpr std::uint64_t MiB = 1 << 20;

struct WindowCase {
  const char* name;
  std::uint64_t held_until_taken;  // of the second job's 100 MiB
  bool room_once_it_ends;          // for 90 MiB more, while the first still runs
};

TEST(PictureJobs, AJobThatEndsBeforeTheOldestGivesBackWhatItHeldWhileRunning) {
  // The oldest job's 60 MiB and the 90 asked for make 150. With what the second still holds,
  // totals of 150 and 155 have room, 170 and 250 do not.
  const std::vector<WindowCase> cases = {
      {"all of it freed when it ends", 0, true},
      {"all of it held until taken", 100 * MiB, false},
      {"its new bytes held until taken", 20 * MiB, false},
      {"a little held until taken", 5 * MiB, true},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    OrderedJobs<std::string> jobs(2, 3);
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    jobs.submit(
        [open] {
          open.wait();
          return std::string("oldest");
        },
        60 * MiB, 0);
    jobs.submit([] { return std::string("second"); }, 100 * MiB, c.held_until_taken);

    std::vector<bool> room_seen;
    const std::string first = jobs.take([&] {
      // Asked before the gate opens, so the oldest job's 60 MiB still count.
      room_seen.push_back(jobs.has_room(90 * MiB));
      gate.set_value();
    });
    EXPECT_EQ(first, "oldest");
    ASSERT_EQ(room_seen.size(), 1u) << "called once, when the second job ended";
    EXPECT_EQ(room_seen[0], c.room_once_it_ends);
    EXPECT_EQ(jobs.take(), "second");
    EXPECT_TRUE(jobs.empty());
    // Both jobs are taken, so their whole 60 + 100 MiB must fit again.
    EXPECT_TRUE(jobs.has_room(160 * MiB));
  }
}

TEST(PictureJobs, JobsGivenWhileWaitingComeBackInOrderWithTheirFailures) {
  OrderedJobs<int> jobs(3, 8);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  jobs.submit(
      [open] {
        open.wait();
        return 0;
      },
      MiB, 0);
  jobs.submit([] { return 1; }, MiB, 0);
  bool given = false;
  const int first = jobs.take([&] {
    // A repeated call would submit both jobs twice, and a second set_value() throws.
    if (given) return;
    given = true;
    jobs.submit([]() -> int { throw std::runtime_error("job 2 failed"); }, MiB, 0);
    jobs.submit([] { return 3; }, MiB, 0);
    gate.set_value();
  });
  EXPECT_TRUE(given);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(jobs.take(), 1);
  try {
    // The exception surfaces at the failed job's own turn and leaves job 3 to be taken next.
    jobs.take();
    ADD_FAILURE() << "job 2 gave a result";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "job 2 failed");
  }
  EXPECT_EQ(jobs.take(), 3);
  EXPECT_TRUE(jobs.empty());
}

}  // namespace
}  // namespace trelvo
