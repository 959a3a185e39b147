/*
 * Keeps one worker process from drawing to drawing and trades frames with it, while a second
 * thread watches the clock. A draw starts the worker if there is none, sets a deadline, waits for
 * a new worker's ready frame, sends the request and reads until the picture comes. One mutex
 * guards what the drawing thread, the watch and stop() share. The watch and stop() break off a
 * blocked read by killing the process; the drawing thread then sees the output end and tells from
 * the flags why.
 */
#include "batch/preview_worker.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "batch/worker_failure.h"
#include "batch/worker_folders.h"
#include "batch/worker_program.h"
#include "platform/file_io.h"
#include "platform/worker_process.h"
#include "protocol/worker_protocol.h"

namespace trelvo {
namespace {

using Clock = std::chrono::steady_clock;

// One drawing at a time: a few threads for the image library, and room for the largest picture
// the engine decodes beside the pixels of one drawing.
constexpr const char* PREVIEW_THREADS = "2";
constexpr std::uint64_t PREVIEW_ADDRESS_SPACE = 6ull << 30;

class Stopped : public std::runtime_error {
 public:
  Stopped() : std::runtime_error("The drawing was stopped") {}
};

}  // namespace

struct PreviewWorker::State {
  std::string program;
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  // While a draw waits for its answer: when its time is up, and whether the watch ended it.
  std::optional<Clock::time_point> deadline;
  bool timed_out = false;
  std::unique_ptr<WorkerTemporaryFolder> temporary;  // outlives the process
  std::unique_ptr<WorkerProcess> process;
  FrameReader frames;
  bool ready = false;
  std::string unconfined;
  std::thread watch;

  void start();
  Frame next_frame(const std::string& path);
  [[noreturn]] void fail_ended(const std::string& path);
  [[noreturn]] void fail_broken();
  void end_worker();
  void watch_time();
};

// The lock is held across the whole launch, so a stop() either comes first and is seen here, or
// comes after and finds a process to kill. A worker left by an earlier draw is used again, its
// ready flag still set.
void PreviewWorker::State::start() {
  const std::lock_guard lock(mutex);
  if (stopped) throw Stopped();
  if (process) return;
  temporary = std::make_unique<WorkerTemporaryFolder>();
  WorkerLaunch launch;
  launch.program = program.empty() ? default_worker_program() : program;
  launch.arguments = {"--threads", PREVIEW_THREADS, "--address-space-limit",
                      std::to_string(PREVIEW_ADDRESS_SPACE)};
  const std::vector<std::string> confinement = confinement_arguments(false, temporary->path());
  launch.arguments.insert(launch.arguments.end(), confinement.begin(), confinement.end());
  launch.environment = {{"OMP_NUM_THREADS", PREVIEW_THREADS},
                        {"VIPS_CONCURRENCY", PREVIEW_THREADS},
                        {"MALLOC_ARENA_MAX", PREVIEW_THREADS}};
  for (const char* name : TEMPORARY_VARIABLES)
    launch.environment.emplace_back(name, temporary->path());
  launch.memory_limit = PREVIEW_ADDRESS_SPACE;
  process = std::make_unique<WorkerProcess>(launch);
  // Bytes left from a worker that died in mid-frame would otherwise be taken for the start of this
  // one's output.
  frames = FrameReader();
  ready = false;
}

// Frames already fed are handed out before more is read, since one read may bring part of a frame
// or several.
Frame PreviewWorker::State::next_frame(const std::string& path) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    try {
      if (std::optional<Frame> frame = frames.next()) return std::move(*frame);
    } catch (const ProtocolError&) {
      fail_broken();
    }
    // Read without the mutex, or neither the watch nor stop() could get in to kill a worker that
    // hangs.
    const std::size_t n = process->read(buffer.data(), buffer.size());
    if (n == 0) fail_ended(path);
    frames.feed(std::string_view(buffer.data(), n));
  }
}

// The flags are copied before end_worker(), which clears timed_out. A stop goes before a time-out,
// and a time-out before the exit status, which alone would not show that the watch did the
// killing.
void PreviewWorker::State::fail_ended(const std::string& path) {
  const ProcessExit exit = process->wait();
  const bool memory = process->hit_memory_limit();
  bool over_time = false;
  bool was_stopped = false;
  {
    const std::lock_guard lock(mutex);
    over_time = timed_out;
    was_stopped = stopped;
  }
  end_worker();
  if (was_stopped) throw Stopped();
  const WorkerFault fault = over_time ? WorkerFault::kOverTime : fault_of_exit(exit, memory);
  throw std::runtime_error(worker_fault_message(fault, path, PREVIEW_TIME_LIMIT_SECONDS));
}

void PreviewWorker::State::fail_broken() {
  end_worker();
  throw std::runtime_error("The worker drawing this file broke off its answer");
}

// Takes the mutex itself, so no caller may hold it. The process is reaped before its folder goes,
// and the deadline is cleared so that the watch cannot end the next worker on this one's time.
void PreviewWorker::State::end_worker() {
  const std::lock_guard lock(mutex);
  if (process) {
    process->kill();
    process->wait();
  }
  process.reset();
  temporary.reset();
  deadline.reset();
  timed_out = false;
}

void PreviewWorker::State::watch_time() {
  std::unique_lock lock(mutex);
  while (!stopped) {
    if (deadline && Clock::now() >= *deadline && process) {
      timed_out = true;
      // Left set, the past deadline would have the loop kill again and again instead of sleeping.
      deadline.reset();
      process->kill();
    }
    if (deadline) {
      changed.wait_until(lock, *deadline);
    } else {
      changed.wait(lock);
    }
  }
  if (process) process->kill();
}

PreviewWorker::PreviewWorker(std::string program) : state_(std::make_unique<State>()) {
  state_->program = std::move(program);
  state_->watch = std::thread([state = state_.get()] { state->watch_time(); });
}

// No draw may still be running, as end_worker() takes away the process it uses. The watch is
// joined first because it holds a bare pointer to the state.
PreviewWorker::~PreviewWorker() {
  stop();
  state_->watch.join();
  state_->end_worker();
}

void PreviewWorker::stop() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    if (state_->process) state_->process->kill();
  }
  state_->changed.notify_all();
}

std::string PreviewWorker::unconfined() const {
  const std::lock_guard lock(state_->mutex);
  return state_->unconfined;
}

Preview PreviewWorker::draw(const std::string& path, const PreviewAsk& ask) {
  State& s = *state_;
  // Opened here, so that a file that cannot be read fails in this program's words.
  const HeldInput input(path);
  s.start();
  {
    const std::lock_guard lock(s.mutex);
    s.deadline = Clock::now() + std::chrono::seconds(PREVIEW_TIME_LIMIT_SECONDS);
  }
  // The watch may be in its untimed wait and would not see the new deadline.
  s.changed.notify_all();
  while (!s.ready) {
    const Frame frame = s.next_frame(path);
    if (frame.kind == FrameKind::kCannotStart) {
      const std::string why = decode_text(frame.payload);
      s.end_worker();
      throw std::runtime_error("The worker cannot start: " + why);
    }
    if (frame.kind == FrameKind::kReady) {
      const std::string why = decode_text(frame.payload);
      const std::lock_guard lock(s.mutex);
      s.unconfined = why;
      s.ready = true;
    }
  }
  PreviewRequest request;
  request.name = path;
  request.ask = ask;
  std::vector<int> descriptors;
  if (!input.source().by_name()) descriptors.push_back(input.source().descriptor());
  if (!s.process->write(encode_preview_request(request), descriptors)) s.fail_ended(path);
  for (;;) {
    const Frame frame = s.next_frame(path);
    if (frame.kind == FrameKind::kLog) continue;
    if (frame.kind == FrameKind::kOutOfMemory) {
      s.end_worker();
      throw std::runtime_error(worker_fault_message(WorkerFault::kOutOfMemory, path, 0));
    }
    if (frame.kind != FrameKind::kPicture) {
      s.end_worker();
      throw std::runtime_error("The worker drawing this file answered out of turn");
    }
    PreviewAnswer answer;
    try {
      answer = decode_preview_answer(frame.payload);
    } catch (const ProtocolError&) {
      s.fail_broken();
    }
    {
      const std::lock_guard lock(s.mutex);
      // An idle worker must not run out of time. No notify is needed: the watch wakes at the old
      // time, finds no deadline and sleeps on.
      s.deadline.reset();
    }
    // An error in the answer concerns the file, so the worker stays for the next draw.
    if (answer.error) throw std::runtime_error(*answer.error);
    return std::move(answer.preview);
  }
}

}  // namespace trelvo
