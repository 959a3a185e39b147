// Re-encodes the pictures of one document side by side: jobs go to a few threads and their
// results are taken back in the order the jobs were given, so a route writes and logs exactly
// as it would one picture after another.
#ifndef TRELVO_ENGINE_PICTURE_JOBS_H_
#define TRELVO_ENGINE_PICTURE_JOBS_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "picture/vips_call.h"

namespace trelvo {

// What may be held at once in jobs given and not yet taken: this many bytes of what their
// re-encoding is estimated to hold (a job larger than that runs with no other in flight), and
// twice as many jobs as threads, which keeps every thread fed while the caller writes.
//
// The bytes are a quarter of what the process may hold for a file, when it was told
// (set_memory_limit): at a worker's usual 1 GiB, ten 12-MP photos at once, which took a 40-photo
// deck on 15 threads from 0.32 of one picture after another to 0.24 at 414 MiB against 300, below
// the 512 MiB after which a batch replaces a worker; three eighths gave 0.20 at 542 MiB. A worker
// given less holds less. Untold, 160 MiB: on 15 threads that keeps a LibreOffice text with eight
// large progressive JPEGs at 1.8 times a single-threaded peer's peak and still runs six 12-MP
// photos at once; 192 MiB held 40 % more on the text, 128 MiB was a third slower on the photos.
std::uint64_t picture_jobs_memory_budget();
void set_picture_jobs_memory_limit(std::uint64_t bytes);

// The threads behind OrderedJobs, each running one task at a time.
class JobThreads {
 public:
  // `threads` of them (at least 1); libvips' own concurrency is divided among them while they
  // live and restored afterwards.
  JobThreads(int threads, int total_threads);
  JobThreads(const JobThreads&) = delete;
  JobThreads& operator=(const JobThreads&) = delete;
  // Tasks not yet started are dropped; running ones are waited for.
  ~JobThreads();

  void post(std::function<void()> task);

 private:
  void end();

  struct State;
  std::unique_ptr<State> state_;
};

template <class R>
class OrderedJobs {
 public:
  // `threads` is what the document may use; `jobs` how many jobs it will give at most. With one
  // thread, or one job, every job runs on the caller's thread inside take().
  OrderedJobs(int threads, std::size_t jobs)
      : window_(threads > 1 && jobs > 1 ? 2 * std::min<std::size_t>(threads, jobs) : 1),
        budget_(picture_jobs_memory_budget()) {
    if (window_ > 1) {
      threads_ = std::make_unique<JobThreads>(
          static_cast<int>(std::min<std::size_t>(threads, jobs)), threads);
    }
  }

  // Whether a job estimated to hold `bytes` fits the read-ahead window now.
  bool has_room(std::uint64_t bytes) const {
    if (pending_.empty()) return true;
    return pending_.size() < window_ && held_bytes_ - released_bytes() + bytes <= budget_;
  }

  // `bytes` is what the job is estimated to hold; of it, all but `held_until_taken` counts only
  // while the job runs, since what re-encoding holds is freed when it ends.
  void submit(std::function<R()> job, std::uint64_t bytes) { submit(std::move(job), bytes, bytes); }
  void submit(std::function<R()> job, std::uint64_t bytes, std::uint64_t held_until_taken) {
    Pending pending{{}, {}, bytes, std::make_shared<bool>(false), 0};
    if (threads_) {
      pending.freed = bytes - std::min(bytes, held_until_taken);
      auto task = std::make_shared<std::packaged_task<R()>>(
          [job = std::move(job), done = done_, finished = pending.finished, freed = pending.freed] {
            const Finishing finishing(*done, *finished, freed);
            return vips_job(job);
          });
      pending.result = task->get_future();
      threads_->post([task] { (*task)(); });
    } else {
      pending.task = std::packaged_task<R()>(std::move(job));
      pending.result = pending.task.get_future();
    }
    held_bytes_ += bytes;
    pending_.push_back(std::move(pending));
  }

  bool empty() const { return pending_.empty(); }

  // The result of the oldest job not yet taken; what it threw is thrown here.
  R take() {
    return take([] {});
  }

  // As take(), but while the oldest job runs, `meanwhile` is called whenever others have ended
  // since it was last called (at once if some did before), so that the caller can give new jobs
  // the room they left without waiting for the oldest.
  R take(const std::function<void()>& meanwhile) {
    if (threads_) {
      std::unique_lock lock(done_->mutex);
      while (!*pending_.front().finished) {
        done_->changed.wait(lock, [&] { return done_->ended != told_; });
        told_ = done_->ended;
        if (*pending_.front().finished) break;
        lock.unlock();
        meanwhile();
        lock.lock();
      }
      done_->released -= pending_.front().freed;
    }
    Pending pending = std::move(pending_.front());
    pending_.pop_front();
    held_bytes_ -= pending.bytes;
    if (!threads_) pending.task();
    return pending.result.get();
  }

 private:
  // What the jobs that ended tell the caller's thread.
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t ended = 0;
    std::uint64_t released = 0;  // the running part of the estimates of jobs ended, not taken
  };

  // Marks a job ended, after its work and before its result is set, whatever the work did.
  struct Finishing {
    Finishing(Done& done_state, bool& finished_flag, std::uint64_t freed_bytes)
        : done(done_state), finished(finished_flag), freed(freed_bytes) {}
    Done& done;
    bool& finished;
    std::uint64_t freed;
    Finishing(const Finishing&) = delete;
    Finishing& operator=(const Finishing&) = delete;
    ~Finishing() {
      {
        const std::lock_guard lock(done.mutex);
        finished = true;
        ++done.ended;
        done.released += freed;
      }
      done.changed.notify_all();
    }
  };

  struct Pending {
    std::packaged_task<R()> task;  // empty when the job went to the threads
    std::future<R> result;
    std::uint64_t bytes;
    std::shared_ptr<bool> finished;  // guarded by done_->mutex
    std::uint64_t freed = 0;         // the part of `bytes` released when the job ended
  };

  std::uint64_t released_bytes() const {
    if (!threads_) return 0;
    const std::lock_guard lock(done_->mutex);
    return done_->released;
  }

  std::size_t window_;
  std::uint64_t budget_;
  std::shared_ptr<Done> done_ = std::make_shared<Done>();
  std::unique_ptr<JobThreads> threads_;  // null when jobs run on the caller's thread
  std::deque<Pending> pending_;
  std::uint64_t held_bytes_ = 0;
  std::size_t told_ = 0;  // the jobs ended when `meanwhile` was last called, or the oldest taken
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PICTURE_JOBS_H_
