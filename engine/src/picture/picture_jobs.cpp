/*
 * Runs posted tasks, oldest first, on a fixed set of threads that share one queue and an ending
 * flag under one mutex. The constructor lowers libvips' process-wide concurrency before starting
 * them, and end() joins them before restoring it. Apart from that, an atomic limit decides the
 * memory budget for jobs in flight.
 */
#include "picture/picture_jobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <vips/vips8>

namespace trelvo {
namespace {

constexpr std::uint64_t UNTOLD_BUDGET = 160ull << 20;
std::atomic<std::uint64_t> memory_limit{0};

}  // namespace

std::uint64_t picture_jobs_memory_budget() {
  const std::uint64_t limit = memory_limit.load();
  return limit > 0 ? limit / 4 : UNTOLD_BUDGET;
}

void set_picture_jobs_memory_limit(std::uint64_t bytes) { memory_limit.store(bytes); }

struct JobThreads::State {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<std::function<void()>> tasks;
  bool ending = false;
  int restored_concurrency = 0;
  std::vector<std::thread> threads;

  void serve() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex);
        posted.wait(lock, [this] { return ending || !tasks.empty(); });
        if (ending) break;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      // Runs with the mutex released, so other threads can fetch work meanwhile. Nothing here
      // catches, so a task must not throw.
      task();
    }
    vips_thread_shutdown();
  }
};

JobThreads::JobThreads(int threads, int total_threads) : state_(std::make_unique<State>()) {
  if (threads < 1) threads = 1;
  // Every pipeline starts its own pool of libvips threads: together they stay within the
  // document's share, so a picture-heavy document does not take more cores than it was given.
  state_->restored_concurrency = vips_concurrency_get();
  // A total of 15 over 4 threads gives each pipeline 3.
  vips_concurrency_set(std::max(1, total_threads / threads));
  state_->threads.reserve(static_cast<std::size_t>(threads));
  try {
    for (int i = 0; i < threads; ++i) state_->threads.emplace_back([this] { state_->serve(); });
  } catch (...) {
    // No destructor runs after a constructor throws, and destroying a thread that is still
    // joinable would terminate the process.
    end();
    throw;
  }
}

JobThreads::~JobThreads() { end(); }

void JobThreads::end() {
  {
    std::lock_guard lock(state_->mutex);
    state_->ending = true;
    state_->tasks.clear();
  }
  state_->posted.notify_all();
  for (std::thread& thread : state_->threads) thread.join();
  vips_concurrency_set(state_->restored_concurrency);
}

void JobThreads::post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  state_->posted.notify_one();
}

}  // namespace trelvo
