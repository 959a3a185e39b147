// The batch thread: hands files in list order to idle workers of the pool, acts on what they
// said, turns a worker's end into the file's failed record, keeps the pool filled, and ends the
// batch in the soonest way stop() was asked for.
#include "batch/batch_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "batch/batch_runner.h"
#include "batch/copy_clashes.h"
#include "batch/copy_handoff.h"
#include "batch/ordered_reports.h"
#include "batch/time_bounds.h"
#include "batch/up_to_date.h"
#include "batch/worker_budget.h"
#include "batch/worker_failure.h"
#include "batch/worker_folders.h"
#include "batch/worker_pool.h"
#include "batch/worker_program.h"
#include "platform/file_io.h"
#include "platform/worker_process.h"
#include "protocol/worker_protocol.h"
#include "trelvo/engine/kinds.h"
#include "trelvo/engine/leftovers.h"
#include "trelvo/engine/paths.h"

namespace trelvo {
namespace {

// Idle workers told that their input ended get this long to exit before they are killed.
constexpr auto SHUTDOWN_GRACE = std::chrono::seconds(10);

// A document spends its threads on its pictures; a picture file has only itself.
bool is_document_path(const std::string& path) {
  const FileKind* kind = kind_of_path(path);
  return kind != nullptr && is_document(*kind);
}

CompressionResult failed_record(std::string error, std::uint64_t orig_size = 0) {
  CompressionResult result;
  result.error = std::move(error);
  result.orig_size = orig_size;
  return result;
}

// What the worker wrote on its standard error (a library's warnings, a sanitizer's report), told
// apart from the engine's own lines.
void relay_error_lines(WorkerProcess& process, std::size_t file, OrderedReports& reports) {
  for (const std::string& line : process.take_error_lines()) {
    reports.log(file, WORKER_ERROR_PREFIX + line);
  }
}

}  // namespace

struct BatchRun::State {
  State(std::vector<std::string> files_in, BatchSettings settings_in, BatchOptions options_in,
        BatchSink& sink_in)
      : files(std::move(files_in)),
        settings(settings_in),
        options(std::move(options_in)),
        sink(sink_in),
        memory_limit(options.worker_memory_limit > 0 ? options.worker_memory_limit
                                                     : WORKER_MEMORY_LIMIT),
        budget(plan_workers(options.cores > 0 ? options.cores : usable_cores(),
                            available_memory_bytes(), files.size(), options.workers, memory_limit)),
        retire_resident(options.retire_resident_bytes > 0 ? options.retire_resident_bytes
                                                          : WORKER_RETIRE_RESIDENT),
        pool(budget, memory_limit, options.landlock_abi),
        reports(sink, files.size(), silenced) {}

  // The batch as a runner in place of the workers sees it.
  struct Steps final : BatchSteps {
    explicit Steps(State& state_in) : state(state_in) {}
    const std::vector<std::string>& files() const override { return state.files; }
    const BatchSettings& settings() const override { return state.settings; }
    bool ending() const override { return state.end_asked().has_value(); }
    void started(std::size_t index) override { state.reports.started(index); }
    void log(std::size_t index, const std::string& line) override {
      state.reports.log(index, line);
    }
    void finished(std::size_t index, const std::optional<FileStamp>& input,
                  const CompressionResult& result) override {
      state.keep_record(index, input, result);
      state.reports.finished(index, result);
    }
    State& state;
  };

  const std::vector<std::string> files;
  const BatchSettings settings;
  const BatchOptions options;
  BatchSink& sink;
  const std::uint64_t memory_limit;  // before the budget, which is planned with it
  const WorkerBudget budget;
  const std::uint64_t retire_resident;
  std::string program;

  // What stop() asked for, the soonest way: 0 for nothing yet, else 1 + the BatchEnd.
  std::atomic<int> asked{0};
  std::atomic<bool> silenced{false};
  WorkerPool pool;
  OrderedReports reports;
  std::size_t next_file = 0;
  std::optional<std::string> spawn_error;
  std::vector<std::optional<std::string>> clashes;  // by file, set before the first dispatch
  std::vector<bool> starts_programs;                // by file, set before the first dispatch
  std::string unconfined;  // why a worker runs unconfined, as the first to be told it said
  bool unconfined_told = false;

  std::mutex thread_mutex;
  std::thread thread;
  bool started = false;

  std::optional<BatchEnd> end_asked() const;
  bool ends_now() const;
  void ask(BatchEnd how);
  std::string copy_of(std::size_t i) const;
  bool try_spawn(bool runs_programs);
  void tell_unconfined(std::size_t file);
  void dispatch();
  void handle(const Arrival& arrival);
  void handle_frame(Worker& worker, const Frame& frame);
  void keep_record(std::size_t i, const std::optional<FileStamp>& input,
                   const CompressionResult& result);
  std::string failure_message(const Worker& worker, WorkerFault fault) const;
  void end_worker(int id);
  void halt();
  void shut_down();
  void run_workers();
  void run();
};

std::optional<BatchEnd> BatchRun::State::end_asked() const {
  const int value = asked.load();
  if (value == 0) return std::nullopt;
  return static_cast<BatchEnd>(value - 1);
}

// Asked to end without waiting for the files in progress.
bool BatchRun::State::ends_now() const {
  const std::optional<BatchEnd> end = end_asked();
  return end && *end != BatchEnd::kAfterFilesInProgress;
}

void BatchRun::State::ask(BatchEnd how) {
  const int wanted = static_cast<int>(how) + 1;
  int now = asked.load();
  while (now < wanted && !asked.compare_exchange_weak(now, wanted)) {
  }
}

std::string BatchRun::State::copy_of(std::size_t i) const {
  return options.output_paths.empty() ? output_path_for(files[i]) : options.output_paths.at(i);
}

bool BatchRun::State::try_spawn(bool runs_programs) {
  try {
    pool.spawn(program, runs_programs);
    return true;
  } catch (const std::exception& e) {
    spawn_error = e.what();
    return false;
  }
}

// A worker holds no folder of the user's, only the descriptors of the file it is given, so it
// serves files of any folder; Landlock only narrows, so only a file whose route starts programs
// (or does not) needs a worker of its own sort. A worker takes 115 ms from its start to its
// ready frame, a 12-megapixel photo 180 ms.
void BatchRun::State::dispatch() {
  const std::size_t waiting = files.size() - next_file;
  const std::size_t wanted =
      std::min(static_cast<std::size_t>(budget.workers), pool.busy_count() + waiting);
  if (next_file < files.size()) {
    for (auto& [id, worker] : pool.workers()) {
      if (worker->idle() && worker->runs_programs != starts_programs[next_file]) worker->retire();
    }
  }
  // The new workers are made for the folders of the files next in line, one file each.
  for (std::size_t k = next_file; k < files.size() && pool.live_count() < wanted; ++k) {
    if (!try_spawn(starts_programs[k])) break;
  }
  // Without any worker that can start, the files fail one by one with the reason.
  if (pool.live_count() == 0 && pool.busy_count() == 0) {
    while (next_file < files.size()) {
      const std::size_t i = next_file++;
      reports.started(i);
      reports.finished(i, failed_record(spawn_error.value_or("no worker could be started")));
    }
    return;
  }
  const auto idle = static_cast<std::size_t>(
      std::count_if(pool.workers().begin(), pool.workers().end(),
                    [](const auto& entry) { return entry.second->idle(); }));
  std::size_t beginning = std::min(idle, files.size() - next_file);
  // What the worker does after one look at the next file: takes it, or passes it over failed and
  // looks again, or lets the next worker look, or stops the dispatch.
  enum class Next { kTaken, kAgain, kNextWorker, kStop };
  const auto offer = [&](Worker& worker) {
    // A file whose copy would destroy an input or another copy gets no worker.
    while (next_file < files.size() && clashes[next_file]) {
      reports.started(next_file);
      reports.finished(next_file, failed_record(*clashes[next_file]));
      ++next_file;
    }
    if (next_file >= files.size() || end_asked().has_value()) return Next::kStop;
    if (!worker.idle()) return Next::kNextWorker;
    const std::size_t i = next_file;
    if (worker.runs_programs != starts_programs[i]) {
      worker.retire();
      return Next::kNextWorker;
    }
    std::optional<FileStamp> stamp;
    try {
      stamp = input_stamp(files[i]);
    } catch (const std::exception&) {
      // The hand-off reports the missing file in the engine's words.
    }
    const std::uint64_t size = stamp ? stamp->size : 0;
    const int wished = threads_wished(is_document_path(files[i]), size, budget.cores);
    const int threads = threads_for_file(budget.cores, pool.threads_in_use(), beginning, wished);
    // The file waits for its cores, and the files after it with it; a result frees them.
    if (threads == 0) return Next::kStop;
    ++next_file;
    std::unique_ptr<CopyHandoff> handoff;
    try {
      handoff = std::make_unique<CopyHandoff>(files[i], copy_of(i), settings.keep_dates);
    } catch (const std::exception& e) {
      reports.started(i);
      reports.finished(i, failed_record(e.what(), size));
      return Next::kAgain;
    }
    --beginning;
    worker.threads = std::min(threads, MAX_FILE_THREADS);
    worker.file_size = size;
    worker.input_stamp = stamp;
    worker.bounds = time_bounds_for(files[i], size, options);
    worker.file = i;
    worker.began_at = Clock::now();
    worker.heard_at.store(worker.began_at.time_since_epoch().count());
    reports.started(i);
    if (worker.ready) tell_unconfined(i);
    const CompressRequest request{.path = files[i],
                                  .settings = settings,
                                  .threads = worker.threads,
                                  .output = copy_of(i),
                                  .target = handoff->target()};
    // A worker that has died is noticed through the end of its output.
    worker.process->write(encode_compress_request(request), handoff->descriptors());
    worker.handoff = std::move(handoff);
    return Next::kTaken;
  };
  for (auto& [id, worker] : pool.workers()) {
    Next next = offer(*worker);
    while (next == Next::kAgain) next = offer(*worker);
    if (next == Next::kStop) break;
  }
}

void BatchRun::State::handle_frame(Worker& worker, const Frame& frame) {
  switch (frame.kind) {
    case FrameKind::kLog:
      if (worker.file) reports.log(*worker.file, decode_text(frame.payload));
      return;
    case FrameKind::kOutOfMemory:
      worker.fault = WorkerFault::kOutOfMemory;
      return;
    case FrameKind::kCannotStart:
      worker.cannot_start = decode_text(frame.payload);
      return;
    case FrameKind::kReady:
      worker.ready = true;
      if (const std::string why = decode_text(frame.payload); !why.empty() && unconfined.empty()) {
        unconfined = why;
      }
      if (worker.file) tell_unconfined(*worker.file);
      // The worker's start is not its file's time.
      worker.began_at = std::max(worker.began_at, Clock::now());
      return;
    case FrameKind::kResult: {
      if (!worker.file) throw ProtocolError("a result without a request");
      const std::size_t i = *worker.file;
      const CompressionResult result = worker.handoff->deliver(decode_result(frame.payload));
      relay_error_lines(*worker.process, i, reports);
      worker.file.reset();
      worker.handoff.reset();
      const std::optional<std::uint64_t> resident = worker.process->resident_bytes();
      if (resident && *resident > retire_resident) worker.retire();
      keep_record(i, worker.input_stamp, result);
      reports.finished(i, result);
      return;
    }
    case FrameKind::kCompress:
    case FrameKind::kPreview:
    case FrameKind::kPicture:
      break;
  }
  throw ProtocolError("a frame the batch never asks for");
}

// Before the file is reported, so that a front end told of a copy finds its record there. A copy
// without one is only made again by a later run that skips up-to-date copies, so the file still
// succeeds, and its log says why.
void BatchRun::State::keep_record(std::size_t i, const std::optional<FileStamp>& input,
                                  const CompressionResult& result) {
  if (!result.success || !input) return;
  try {
    record_copy(copy_of(i), files[i], *input, settings, result.new_size);
  } catch (const std::exception& e) {
    reports.log(i, std::string("   No record of how the copy was made could be kept, so it never "
                               "counts as up to date: ") +
                       e.what());
  }
}

// Once per batch, in the log of the first file that an unconfined worker takes.
void BatchRun::State::tell_unconfined(std::size_t file) {
  if (unconfined.empty() || unconfined_told) return;
  unconfined_told = true;
  reports.log(file, "Sandbox off: " + unconfined);
}

void BatchRun::State::handle(const Arrival& arrival) {
  const auto found = pool.workers().find(arrival.worker);
  if (found == pool.workers().end()) return;
  Worker& worker = *found->second;
  if (arrival.end) {
    end_worker(arrival.worker);
    return;
  }
  worker.frames.feed(arrival.bytes);
  try {
    while (std::optional<Frame> frame = worker.frames.next()) {
      if (!worker.fault) handle_frame(worker, *frame);
    }
  } catch (const ProtocolError&) {
    if (!worker.fault) worker.fault = WorkerFault::kCrashed;
    worker.process->kill();
  }
}

std::string BatchRun::State::failure_message(const Worker& worker, WorkerFault fault) const {
  if (worker.cannot_start) return *worker.cannot_start;
  const int bound =
      fault == WorkerFault::kOverTime ? worker.bounds.total_seconds : worker.bounds.silence_seconds;
  return worker_fault_message(fault, files[*worker.file], bound);
}

void BatchRun::State::end_worker(int id) {
  std::optional<EndedWorker> ended = pool.remove(id);
  if (!ended) return;
  Worker& worker = *ended->worker;
  // What the worker wrote goes, unseen: only the batch names the copy.
  worker.handoff.reset();
  if (!worker.file) return;
  const std::size_t i = *worker.file;
  relay_error_lines(*worker.process, i, reports);
  const WorkerFault fault =
      worker.fault.value_or(fault_of_exit(ended->exit, worker.process->hit_memory_limit()));
  reports.finished(i, failed_record(failure_message(worker, fault), worker.file_size));
}

// The workers are ended before their ends are read, so none of them is taken for a crash; what
// each said before it ended still counts.
void BatchRun::State::halt() {
  pool.kill_all();
  pool.join_readers();
  for (const Arrival& a : pool.take_arrivals_until(Clock::now(), [] { return true; })) {
    if (!a.end) handle(a);
  }
  while (!pool.workers().empty()) {
    const std::optional<EndedWorker> ended = pool.remove(pool.workers().begin()->first);
    Worker& worker = *ended->worker;
    worker.handoff.reset();
    if (!worker.file) continue;
    // A worker the batch had given up on before the stop has its outcome already.
    if (worker.fault || worker.cannot_start) {
      reports.finished(
          *worker.file,
          failed_record(failure_message(worker, worker.fault.value_or(WorkerFault::kCrashed)),
                        worker.file_size));
    }
  }
  reports.report_known();
}

void BatchRun::State::shut_down() {
  for (auto& [id, worker] : pool.workers()) worker->process->close_input();
  const auto deadline = Clock::now() + SHUTDOWN_GRACE;
  while (!pool.workers().empty() && Clock::now() < deadline && !ends_now()) {
    for (const Arrival& a : pool.take_arrivals_until(deadline, [this] { return ends_now(); })) {
      if (a.end) end_worker(a.worker);
    }
  }
  pool.end_all();
}

void BatchRun::State::run_workers() {
  // A run that was killed left its temporary files where this one is about to write.
  // The copies' own paths name the same folders as their inputs' would.
  remove_dead_leftovers_for(options.output_paths.empty() ? files : options.output_paths);
  std::vector<std::string> copies;
  for (std::size_t i = 0; i < files.size(); ++i) copies.push_back(copy_of(i));
  clashes = copy_clashes(files, copies);
  for (const std::string& file : files) starts_programs.push_back(worker_runs_programs(file));
  for (;;) {
    const std::optional<BatchEnd> end = end_asked();
    if (ends_now()) return;
    if (!end) dispatch();
    if (reports.all_reported() || (end && pool.busy_count() == 0)) return;
    for (const Arrival& a : pool.take_arrivals([this, end] { return end_asked() != end; })) {
      handle(a);
    }
    pool.watch();
  }
}

// The one way a batch ends: its files run until they are done or stop() asks, and then it ends
// as the soonest way asked says.
void BatchRun::State::run() {
  try {
    if (options.runner) {
      Steps steps(*this);
      options.runner->run(steps);
    } else {
      run_workers();
    }
  } catch (...) {
    // A sink that throws, or no memory for the bookkeeping: the batch ends as if stopped
    // silently.
    silenced = true;
    ask(BatchEnd::kSilently);
  }
  switch (end_asked().value_or(BatchEnd::kAfterFilesInProgress)) {
    case BatchEnd::kSilently:
      pool.end_all();
      return;
    case BatchEnd::kReportingWhatIsKnown:
      halt();
      break;
    case BatchEnd::kAfterFilesInProgress:
      shut_down();
      break;
  }
  BatchSummary summary = reports.summary();
  summary.stopped = summary.processed < summary.total;
  summary.unconfined = unconfined;
  if (!silenced) sink.batch_finished(summary);
}

BatchRun::BatchRun(std::vector<std::string> files, BatchSettings settings, BatchOptions options,
                   BatchSink& sink)
    : state_(std::make_unique<State>(std::move(files), settings, std::move(options), sink)) {}

BatchRun::~BatchRun() {
  stop(BatchEnd::kSilently);
  wait();
}

void BatchRun::start() {
  State& s = *state_;
  const std::lock_guard lock(s.thread_mutex);
  if (s.started) throw std::logic_error("a batch runs only once");
  if (!s.options.runner) {
    s.program =
        s.options.worker_program.empty() ? default_worker_program() : s.options.worker_program;
    if (!file_exists(s.program)) {
      throw std::runtime_error("The worker program is missing: " + s.program);
    }
  }
  // The workers are started by the batch thread, which outlives them: on Linux a worker ends
  // with the thread that started it.
  s.thread = std::thread([&s] { s.run(); });
  s.started = true;
}

void BatchRun::stop(BatchEnd how) {
  State& s = *state_;
  if (how == BatchEnd::kSilently) s.silenced = true;
  s.ask(how);
  if (how == BatchEnd::kSilently) s.pool.kill_all();
  s.pool.wake();
}

void BatchRun::wait() {
  const std::lock_guard lock(state_->thread_mutex);
  if (state_->thread.joinable()) state_->thread.join();
}

int BatchRun::worker_count() const { return state_->budget.workers; }

}  // namespace trelvo
