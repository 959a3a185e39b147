/*
 * Draws pairs of images on a background thread and hands each pair to a callback. ask() leaves an
 * index in a single slot, run() takes it and has draw_pair() do the slow work without the lock, so
 * ask() need not wait for a drawing.
 */
#include "workspace/compare_drawings.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "batch/preview_worker.h"
#include "trelvo/engine/similarity.h"

namespace trelvo {
namespace {

DrawnPair draw_pair(PreviewWorker& worker, const std::string& original, const std::string& copy,
                    std::size_t index) {
  DrawnPair pair;
  pair.index = index;
  PreviewAsk ask;
  ask.index = index;
  try {
    Preview before = worker.draw(original, ask);
    pair.count = before.count;
    pair.part = before.part;
    pair.shrunk_from = before.shrunk_from;
    // The copy at the original's size, so that both show at the same place and zoom.
    ask.part = before.part;
    ask.width = before.pixels.width;
    ask.height = before.pixels.height;
    // Moved only after the size has been read for the copy's ask. If the original fails, the copy
    // is still drawn, from an ask that holds just the index.
    pair.before = std::move(before.pixels);
  } catch (const std::exception& e) {
    pair.before_error = e.what();
  }
  try {
    Preview after = worker.draw(copy, ask);
    if (!pair.before) {
      pair.count = after.count;
      pair.part = after.part;
    }
    pair.after = std::move(after.pixels);
  } catch (const std::exception& e) {
    pair.after_error = e.what();
  }
  if (pair.before && pair.after) pair.score = structural_similarity(*pair.before, *pair.after);
  pair.unconfined = worker.unconfined();
  return pair;
}

}  // namespace

struct CompareDrawings::State {
  std::string original;
  std::string copy;
  std::function<void(DrawnPair)> done;
  PreviewWorker worker;
  std::mutex mutex;
  std::condition_variable asked;
  // A newer ask overwrites one not yet taken: 3, 4 and 5 asked during a drawing leave only 5.
  std::optional<std::size_t> next;
  bool ending = false;
  std::thread thread;

  explicit State(std::string program) : worker(std::move(program)) {}

  void run() {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex);
        asked.wait(lock, [this] { return ending || next.has_value(); });
        if (ending) return;
        index = *next;
        next.reset();
      }
      DrawnPair pair = draw_pair(worker, original, copy, index);
      const std::lock_guard lock(mutex);
      if (ending) return;
      // Runs on this thread with the mutex held, so the callback must not call ask(), which would
      // deadlock.
      done(std::move(pair));
    }
  }
};

CompareDrawings::CompareDrawings(std::string original, std::string copy, std::string worker_program,
                                 std::function<void(DrawnPair)> done)
    : state_(std::make_unique<State>(std::move(worker_program))) {
  state_->original = std::move(original);
  state_->copy = std::move(copy);
  state_->done = std::move(done);
  // Started last, since the thread reads the paths and the callback without the lock.
  state_->thread = std::thread([state = state_.get()] { state->run(); });
}

CompareDrawings::~CompareDrawings() {
  {
    const std::lock_guard lock(state_->mutex);
    // Set before the worker is stopped, so that a drawing cut short is dropped and not delivered.
    state_->ending = true;
  }
  state_->worker.stop();
  state_->asked.notify_all();
  // The thread uses the state through a raw pointer, so it must end before the state is freed.
  state_->thread.join();
}

void CompareDrawings::ask(std::size_t index) {
  {
    const std::lock_guard lock(state_->mutex);
    state_->next = index;
  }
  state_->asked.notify_all();
}

}  // namespace trelvo
