// The batch thread: hands files in list order to idle workers, watches each worker's silence
// and memory, turns a worker's end into the file's failed record, and keeps the pool filled.
//
// Every worker has a reader thread that only reads its output and queues what arrived; the
// batch thread alone acts on it, so the slots need no lock except against abort(), which may
// kill the workers from any thread.
#include "batch/batch_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "batch/copy_clashes.h"
#include "batch/copy_handoff.h"
#include "batch/ordered_reports.h"
#include "batch/time_bounds.h"
#include "batch/up_to_date.h"
#include "batch/worker_budget.h"
#include "batch/worker_failure.h"
#include "batch/worker_folders.h"
#include "batch/worker_process.h"
#include "batch/worker_protocol.h"
#include "platform/file_io.h"
#include "trelvo/engine/kinds.h"
#include "trelvo/engine/leftovers.h"
#include "trelvo/engine/paths.h"

namespace trelvo {
namespace {

using Clock = std::chrono::steady_clock;

// How often a busy worker's memory is looked at.
constexpr auto MEMORY_POLL = std::chrono::milliseconds(50);
// The address-space bound behind the resident-memory watch: twice the memory limit, plus what
// a worker reserves without using it (its program and libraries, thread stacks, one glibc pool
// of 64 MiB per thread). Tighter, thread creation fails inside the HEIF encoder's own pool,
// which then waits for ever instead of failing.
std::uint64_t address_space_limit(std::uint64_t memory_limit, int threads) {
  constexpr std::uint64_t MiB = 1ull << 20;
  return 2 * memory_limit + 1024 * MiB + static_cast<std::uint64_t>(threads + 1) * 64 * MiB;
}
// A worker's start (libraries loaded, HEIF checked) is not its file's fault: the file's silence
// bound gets this much more until the worker has said it is ready.
constexpr auto START_ALLOWANCE = std::chrono::seconds(60);
// Idle workers told that their input ended get this long to exit before they are killed.
constexpr auto SHUTDOWN_GRACE = std::chrono::seconds(10);

#ifdef _WIN32
constexpr const char* WORKER_PROGRAM_NAME = "trelvo-worker.exe";
constexpr char SEPARATOR = '\\';
// Where the worker and what it starts put their temporary files.
constexpr const char* TEMPORARY_VARIABLES[] = {"TMP", "TEMP"};
#else
constexpr const char* WORKER_PROGRAM_NAME = "trelvo-worker";
constexpr char SEPARATOR = '/';
constexpr const char* TEMPORARY_VARIABLES[] = {"TMPDIR"};
#endif

// trelvo-worker beside the running program, as in a build folder or on Windows, or else where an
// installed package keeps its helper programs, the library folder beside the programs' own.
std::string default_worker_program() {
  const std::string folder = running_program_folder();
  const std::string beside = folder + SEPARATOR + WORKER_PROGRAM_NAME;
  for (const char* helpers : {"/../libexec/trelvo/", "/../lib/trelvo/"}) {
    const std::string installed = folder + helpers + WORKER_PROGRAM_NAME;
    if (!file_exists(beside) && file_exists(installed)) return installed;
  }
  return beside;
}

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

struct Arrival {
  int slot = 0;
  std::string bytes;  // empty at the end
  bool end = false;
};

// One worker process and what the batch knows of it.
struct Slot {
  bool runs_programs = false;
  std::unique_ptr<WorkerTemporaryFolder> temporary;  // outlives the process
  std::unique_ptr<WorkerProcess> process;
  std::thread reader;  // joined before `process` is waited for and destroyed
  std::atomic<Clock::rep> heard_at{0};
  FrameReader frames;
  std::optional<std::size_t> file;
  // Of the file in progress: its threads, its size as the batch found it, its bounds and when
  // its time began to count, and the input as its record will tell it.
  int threads = 0;
  std::uint64_t file_size = 0;
  std::optional<FileStamp> input_stamp;
  TimeBounds bounds;
  Clock::time_point began_at;
  // The file in progress's input and temporary copy, which only the batch names.
  std::unique_ptr<CopyHandoff> handoff;
  std::optional<WorkerFault> fault;
  std::optional<std::string> cannot_start;
  bool ready = false;
  bool retiring = false;

  bool idle() const { return !file && !retiring && !fault; }
  // Takes no further file: told that its input ended, it exits.
  void retire() {
    retiring = true;
    process->close_input();
  }
};

// What the worker wrote on its standard error (a library's warnings, a sanitizer's report), told
// apart from the engine's own lines.
void relay_error_lines(WorkerProcess& process, std::size_t file, OrderedReports& reports) {
  for (const std::string& line : process.take_error_lines()) {
    reports.log(file, WORKER_ERROR_PREFIX + line);
  }
}

}  // namespace

void BatchSummary::count(const CompressionResult& result) {
  ++processed;
  if (result.success) {
    ++succeeded;
    original_sum += result.orig_size;
    compressed_sum += result.new_size;
  } else {
    ++failed;
  }
}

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
                                                          : WORKER_RETIRE_RESIDENT) {}

  const std::vector<std::string> files;
  const BatchSettings settings;
  const BatchOptions options;
  BatchSink& sink;
  const std::uint64_t memory_limit;  // before the budget, which is planned with it
  const WorkerBudget budget;
  const std::uint64_t retire_resident;
  std::string program;

  std::mutex inbox_mutex;
  std::condition_variable inbox_ready;
  std::deque<Arrival> inbox;
  bool stop_requested = false;  // under inbox_mutex

  std::atomic<bool> aborted{false};
  std::atomic<bool> halted{false};  // stop_now()
  std::atomic<bool> silenced{false};
  std::mutex slots_mutex;  // the map's shape, against abort()
  std::map<int, std::unique_ptr<Slot>> slots;
  int next_slot_id = 0;
  std::size_t next_file = 0;
  std::optional<std::string> spawn_error;
  std::vector<std::optional<std::string>> clashes;  // by file, set before the first dispatch
  std::vector<bool> starts_programs;                // by file, set before the first dispatch
  std::string unconfined;  // why a worker runs unconfined, as the first to be told it said
  bool unconfined_told = false;

  std::mutex thread_mutex;
  std::thread thread;
  bool started = false;

  bool stopping();
  std::string copy_of(std::size_t i) const;
  void spawn(bool runs_programs);
  bool try_spawn(bool runs_programs);
  void tell_unconfined(std::size_t file, OrderedReports& reports);
  std::size_t busy_count() const;
  int threads_in_use() const;
  std::size_t live_count() const;
  void dispatch(OrderedReports& reports);
  void wait_for_arrivals(bool stop_seen);
  void handle(const Arrival& arrival, OrderedReports& reports);
  void handle_frame(Slot& slot, const Frame& frame, OrderedReports& reports);
  void keep_record(std::size_t i, const std::optional<FileStamp>& input,
                   const CompressionResult& result, OrderedReports& reports);
  std::string failure_message(const Slot& slot, WorkerFault fault) const;
  void end_slot(int id, OrderedReports* reports);
  void halt(OrderedReports& reports);
  void watch_busy_workers();
  void shut_down(OrderedReports& reports);
  void kill_all();
  void run();
  void run_in_process();
};

bool BatchRun::State::stopping() {
  const std::lock_guard lock(inbox_mutex);
  return stop_requested;
}

std::string BatchRun::State::copy_of(std::size_t i) const {
  return options.output_paths.empty() ? output_path_for(files[i]) : options.output_paths.at(i);
}

void BatchRun::State::spawn(bool runs_programs) {
  // Each request says how many threads its file may use, up to every core; the quantiser's pool
  // is sized once, at the share a worker has when all are busy.
  const std::string threads = std::to_string(budget.threads_per_worker);
  const int most_threads = std::min(budget.cores, MAX_FILE_THREADS);
  WorkerLaunch launch;
  launch.program = program;
  const std::uint64_t address_space = address_space_limit(memory_limit, most_threads);
  launch.arguments = {"--threads", threads, "--address-space-limit", std::to_string(address_space)};
  auto slot = std::make_unique<Slot>();
  slot->runs_programs = runs_programs;
  slot->temporary = std::make_unique<WorkerTemporaryFolder>();
  const std::vector<std::string> confinement =
      confinement_arguments(runs_programs, slot->temporary->path());
  launch.arguments.insert(launch.arguments.end(), confinement.begin(), confinement.end());
  if (options.landlock_abi > 0) {
    launch.arguments.insert(launch.arguments.end(),
                            {"--landlock-abi", std::to_string(options.landlock_abi)});
  }
  launch.environment = {{"OMP_NUM_THREADS", threads},
                        {"OMP_WAIT_POLICY", "passive"},
                        {"VIPS_CONCURRENCY", threads},
                        // glibc's per-thread pools each reserve address space and keep memory after
                        // a file; one per thread a file may use is enough.
                        {"MALLOC_ARENA_MAX", std::to_string(most_threads)}};
  for (const char* name : TEMPORARY_VARIABLES) {
    launch.environment.emplace_back(name, slot->temporary->path());
  }
  launch.memory_limit = address_space;
  slot->process = std::make_unique<WorkerProcess>(launch);
  Slot* raw = slot.get();
  const int id = next_slot_id++;
  raw->reader = std::thread([this, raw, id] {
    std::string buffer(1 << 16, '\0');
    for (;;) {
      const std::size_t n = raw->process->read(buffer.data(), buffer.size());
      raw->heard_at.store(Clock::now().time_since_epoch().count());
      {
        const std::lock_guard lock(inbox_mutex);
        inbox.push_back({id, buffer.substr(0, n), n == 0});
      }
      inbox_ready.notify_one();
      if (n == 0) return;
    }
  });
  const std::lock_guard lock(slots_mutex);
  slots.emplace(id, std::move(slot));
  if (aborted) raw->process->kill();
}

bool BatchRun::State::try_spawn(bool runs_programs) {
  try {
    spawn(runs_programs);
    return true;
  } catch (const std::exception& e) {
    spawn_error = e.what();
    return false;
  }
}

std::size_t BatchRun::State::busy_count() const {
  return static_cast<std::size_t>(std::count_if(slots.begin(), slots.end(), [](const auto& entry) {
    return entry.second->file.has_value();
  }));
}

int BatchRun::State::threads_in_use() const {
  int sum = 0;
  for (const auto& [id, slot] : slots) {
    if (slot->file) sum += slot->threads;
  }
  return sum;
}

std::size_t BatchRun::State::live_count() const {
  return static_cast<std::size_t>(std::count_if(slots.begin(), slots.end(), [](const auto& e) {
    return !e.second->retiring && !e.second->fault;
  }));
}

// A worker holds no folder of the user's, only the descriptors of the file it is given, so it
// serves files of any folder; Landlock only narrows, so only a file whose route starts programs
// (or does not) needs a worker of its own sort. A worker takes 115 ms from its start to its
// ready frame, a 12-megapixel photo 180 ms.
void BatchRun::State::dispatch(OrderedReports& reports) {
  const std::size_t waiting = files.size() - next_file;
  const std::size_t wanted =
      std::min(static_cast<std::size_t>(budget.workers), busy_count() + waiting);
  if (next_file < files.size()) {
    for (auto& [id, slot] : slots) {
      if (slot->idle() && slot->runs_programs != starts_programs[next_file]) slot->retire();
    }
  }
  // The new workers are made for the folders of the files next in line, one file each.
  for (std::size_t k = next_file; k < files.size() && live_count() < wanted; ++k) {
    if (!try_spawn(starts_programs[k])) break;
  }
  // Without any worker that can start, the files fail one by one with the reason.
  if (live_count() == 0 && busy_count() == 0) {
    while (next_file < files.size()) {
      const std::size_t i = next_file++;
      reports.started(i);
      reports.finished(i, failed_record(spawn_error.value_or("no worker could be started")));
    }
    return;
  }
  const auto idle = static_cast<std::size_t>(std::count_if(
      slots.begin(), slots.end(), [](const auto& entry) { return entry.second->idle(); }));
  std::size_t beginning = std::min(idle, files.size() - next_file);
  // What the slot does after one look at the next file: takes it, or passes it over failed and
  // looks again, or lets the next slot look, or stops the dispatch.
  enum class Next { kTaken, kAgain, kNextSlot, kStop };
  const auto offer = [&](Slot& slot) {
    // A file whose copy would destroy an input or another copy gets no worker.
    while (next_file < files.size() && clashes[next_file]) {
      reports.started(next_file);
      reports.finished(next_file, failed_record(*clashes[next_file]));
      ++next_file;
    }
    if (next_file >= files.size() || stopping()) return Next::kStop;
    if (!slot.idle()) return Next::kNextSlot;
    const std::size_t i = next_file;
    if (slot.runs_programs != starts_programs[i]) {
      slot.retire();
      return Next::kNextSlot;
    }
    std::optional<FileStamp> stamp;
    try {
      stamp = input_stamp(files[i]);
    } catch (const std::exception&) {
      // The hand-off reports the missing file in the engine's words.
    }
    const std::uint64_t size = stamp ? stamp->size : 0;
    const int wished = threads_wished(is_document_path(files[i]), size, budget.cores);
    const int threads = threads_for_file(budget.cores, threads_in_use(), beginning, wished);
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
    slot.threads = std::min(threads, MAX_FILE_THREADS);
    slot.file_size = size;
    slot.input_stamp = stamp;
    slot.bounds = time_bounds_for(files[i], size, options);
    slot.file = i;
    slot.began_at = Clock::now();
    slot.heard_at.store(slot.began_at.time_since_epoch().count());
    reports.started(i);
    if (slot.ready) tell_unconfined(i, reports);
    const CompressRequest request{.path = files[i],
                                  .settings = settings,
                                  .threads = slot.threads,
                                  .output = copy_of(i),
                                  .target = handoff->target()};
    // A worker that has died is noticed through the end of its output.
    slot.process->write(encode_compress_request(request), handoff->descriptors());
    slot.handoff = std::move(handoff);
    return Next::kTaken;
  };
  for (auto& [id, slot] : slots) {
    Next next = offer(*slot);
    while (next == Next::kAgain) next = offer(*slot);
    if (next == Next::kStop) break;
  }
}

void BatchRun::State::wait_for_arrivals(bool stop_seen) {
  std::unique_lock lock(inbox_mutex);
  const auto timeout = busy_count() > 0 ? MEMORY_POLL : std::chrono::milliseconds(1000);
  inbox_ready.wait_for(lock, timeout, [this, stop_seen] {
    return !inbox.empty() || (stop_requested && !stop_seen) || aborted.load() || halted.load();
  });
}

void BatchRun::State::handle_frame(Slot& slot, const Frame& frame, OrderedReports& reports) {
  switch (frame.kind) {
    case FrameKind::kLog:
      if (slot.file) reports.log(*slot.file, decode_text(frame.payload));
      return;
    case FrameKind::kOutOfMemory:
      slot.fault = WorkerFault::kOutOfMemory;
      return;
    case FrameKind::kCannotStart:
      slot.cannot_start = decode_text(frame.payload);
      return;
    case FrameKind::kReady:
      slot.ready = true;
      if (const std::string why = decode_text(frame.payload); !why.empty() && unconfined.empty()) {
        unconfined = why;
      }
      if (slot.file) tell_unconfined(*slot.file, reports);
      // The worker's start is not its file's time.
      slot.began_at = std::max(slot.began_at, Clock::now());
      return;
    case FrameKind::kResult: {
      if (!slot.file) throw ProtocolError("a result without a request");
      const std::size_t i = *slot.file;
      const CompressionResult result = slot.handoff->deliver(decode_result(frame.payload));
      relay_error_lines(*slot.process, i, reports);
      slot.file.reset();
      slot.handoff.reset();
      const std::optional<std::uint64_t> resident = slot.process->resident_bytes();
      if (resident && *resident > retire_resident) slot.retire();
      keep_record(i, slot.input_stamp, result, reports);
      reports.finished(i, result);
      return;
    }
    case FrameKind::kCompress:
      break;
  }
  throw ProtocolError("a request from the worker");
}

// Before the file is reported, so that a front end told of a copy finds its record there. A copy
// without one is only made again by a later run that skips up-to-date copies, so the file still
// succeeds, and its log says why.
void BatchRun::State::keep_record(std::size_t i, const std::optional<FileStamp>& input,
                                  const CompressionResult& result, OrderedReports& reports) {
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
void BatchRun::State::tell_unconfined(std::size_t file, OrderedReports& reports) {
  if (unconfined.empty() || unconfined_told) return;
  unconfined_told = true;
  reports.log(file, "Sandbox off: " + unconfined);
}

void BatchRun::State::handle(const Arrival& arrival, OrderedReports& reports) {
  const auto found = slots.find(arrival.slot);
  if (found == slots.end()) return;
  Slot& slot = *found->second;
  if (arrival.end) {
    end_slot(arrival.slot, &reports);
    return;
  }
  slot.frames.feed(arrival.bytes);
  try {
    while (std::optional<Frame> frame = slot.frames.next()) {
      if (!slot.fault) handle_frame(slot, *frame, reports);
    }
  } catch (const ProtocolError&) {
    if (!slot.fault) slot.fault = WorkerFault::kCrashed;
    slot.process->kill();
  }
}

void BatchRun::State::end_slot(int id, OrderedReports* reports) {
  std::unique_ptr<Slot> slot;
  {
    const std::lock_guard lock(slots_mutex);
    const auto found = slots.find(id);
    if (found == slots.end()) return;
    slot = std::move(found->second);
    slots.erase(found);
  }
  slot->process->kill();
  slot->reader.join();
  const ProcessExit exit = slot->process->wait();
  // What the worker wrote goes, unseen: only the batch names the copy.
  slot->handoff.reset();
  if (!slot->file) return;
  const std::size_t i = *slot->file;
  if (reports == nullptr) return;
  relay_error_lines(*slot->process, i, *reports);
  const WorkerFault fault =
      slot->fault.value_or(fault_of_exit(exit, slot->process->hit_memory_limit()));
  reports->finished(i, failed_record(failure_message(*slot, fault), slot->file_size));
}

std::string BatchRun::State::failure_message(const Slot& slot, WorkerFault fault) const {
  if (slot.cannot_start) return *slot.cannot_start;
  const int bound =
      fault == WorkerFault::kOverTime ? slot.bounds.total_seconds : slot.bounds.silence_seconds;
  return worker_fault_message(fault, files[*slot.file], bound);
}

// The workers are ended before their ends are read, so none of them is taken for a crash; what
// each said before it ended still counts.
void BatchRun::State::halt(OrderedReports& reports) {
  kill_all();
  for (auto& [id, slot] : slots) slot->reader.join();
  std::deque<Arrival> arrived;
  {
    const std::lock_guard lock(inbox_mutex);
    arrived.swap(inbox);
  }
  for (const Arrival& a : arrived) {
    if (!a.end) handle(a, reports);
  }
  const std::lock_guard lock(slots_mutex);
  for (auto& [id, slot] : slots) {
    slot->process->wait();
    slot->handoff.reset();
    if (!slot->file) continue;
    const std::size_t i = *slot->file;
    // A worker the batch had given up on before the stop has its outcome already.
    if (slot->fault || slot->cannot_start) {
      reports.finished(
          i, failed_record(failure_message(*slot, slot->fault.value_or(WorkerFault::kCrashed)),
                           slot->file_size));
    }
  }
  slots.clear();
  reports.report_known();
}

void BatchRun::State::watch_busy_workers() {
  const Clock::rep now = Clock::now().time_since_epoch().count();
  for (auto& [id, slot] : slots) {
    // A killed worker whose output a program it started still holds: reaping it ends the output.
    if (slot->fault && slot->process->has_ended()) slot->process->wait();
    if (!slot->file || slot->fault) continue;
    const Clock::duration silent(now - slot->heard_at.load());
    const Clock::duration limit = std::chrono::seconds(slot->bounds.silence_seconds) +
                                  (slot->ready ? Clock::duration{} : START_ALLOWANCE);
    if (silent > limit) {
      slot->fault = WorkerFault::kSilent;
      slot->process->kill();
      continue;
    }
    const Clock::duration taken = Clock::time_point(Clock::duration(now)) - slot->began_at;
    if (slot->ready && taken > std::chrono::seconds(slot->bounds.total_seconds)) {
      slot->fault = WorkerFault::kOverTime;
      slot->process->kill();
      continue;
    }
    const std::optional<std::uint64_t> resident = slot->process->resident_bytes();
    if (resident && *resident > memory_limit) {
      slot->fault = WorkerFault::kOutOfMemory;
      slot->process->kill();
    }
  }
}

void BatchRun::State::kill_all() {
  const std::lock_guard lock(slots_mutex);
  for (auto& [id, slot] : slots) slot->process->kill();
}

void BatchRun::State::shut_down(OrderedReports& reports) {
  for (auto& [id, slot] : slots) slot->process->close_input();
  const auto deadline = Clock::now() + SHUTDOWN_GRACE;
  while (!slots.empty() && Clock::now() < deadline && !aborted && !halted) {
    std::deque<Arrival> arrived;
    {
      std::unique_lock lock(inbox_mutex);
      inbox_ready.wait_until(lock, deadline,
                             [this] { return !inbox.empty() || aborted.load() || halted.load(); });
      arrived.swap(inbox);
    }
    for (const Arrival& a : arrived) {
      if (a.end) end_slot(a.slot, &reports);
    }
  }
  kill_all();
  while (!slots.empty()) end_slot(slots.begin()->first, nullptr);
}

void BatchRun::State::run_in_process() {
  OrderedReports reports(sink, files.size(), silenced);
  try {
    for (std::size_t i = 0; i < files.size() && !aborted && !stopping(); ++i) {
      reports.started(i);
      std::optional<FileStamp> stamp;
      CompressionResult result;
      try {
        stamp = input_stamp(files[i]);
      } catch (const std::exception&) {
        // The engine reports the missing file in its own words.
      }
      try {
        result = options.in_process_engine(files[i], copy_of(i), settings,
                                           [&](const std::string& line) { reports.log(i, line); });
      } catch (const std::exception& e) {
        result = failed_record(e.what());
      }
      keep_record(i, stamp, result, reports);
      reports.finished(i, result);
    }
  } catch (...) {
    silenced = true;
    aborted = true;
  }
  if (aborted) return;
  BatchSummary summary = reports.summary();
  summary.stopped = summary.processed < summary.total;
  if (!silenced) sink.batch_finished(summary);
}

void BatchRun::State::run() {
  if (options.in_process_engine) return run_in_process();
  OrderedReports reports(sink, files.size(), silenced);
  try {
    // A run that was killed left its temporary files where this one is about to write.
    // The copies' own paths name the same folders as their inputs' would.
    remove_dead_leftovers_for(options.output_paths.empty() ? files : options.output_paths);
    std::vector<std::string> copies;
    for (std::size_t i = 0; i < files.size(); ++i) copies.push_back(copy_of(i));
    clashes = copy_clashes(files, copies);
    for (const std::string& file : files) starts_programs.push_back(worker_runs_programs(file));
    for (;;) {
      if (aborted || halted) break;
      const bool stop_seen = stopping();
      if (!stop_seen) dispatch(reports);
      if (reports.all_reported() || (stop_seen && busy_count() == 0)) break;
      wait_for_arrivals(stop_seen);
      std::deque<Arrival> arrived;
      {
        const std::lock_guard lock(inbox_mutex);
        arrived.swap(inbox);
      }
      for (const Arrival& a : arrived) handle(a, reports);
      watch_busy_workers();
    }
  } catch (...) {
    // A sink that throws, or no memory for the bookkeeping: the batch ends as if aborted.
    silenced = true;
    aborted = true;
  }
  if (aborted) {
    kill_all();
    while (!slots.empty()) end_slot(slots.begin()->first, nullptr);
    return;
  }
  if (halted) {
    halt(reports);
  } else {
    shut_down(reports);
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
  abort();
  wait();
}

void BatchRun::start() {
  State& s = *state_;
  const std::lock_guard lock(s.thread_mutex);
  if (s.started) throw std::logic_error("a batch runs only once");
  if (!s.options.in_process_engine) {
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

void BatchRun::request_stop() {
  {
    const std::lock_guard lock(state_->inbox_mutex);
    state_->stop_requested = true;
  }
  state_->inbox_ready.notify_all();
}

void BatchRun::abort() {
  state_->silenced = true;
  state_->aborted = true;
  state_->kill_all();
  state_->inbox_ready.notify_all();
}

void BatchRun::stop_now() {
  {
    // No new file begins either, in whichever way the batch runs its files.
    const std::lock_guard lock(state_->inbox_mutex);
    state_->stop_requested = true;
    state_->halted = true;
  }
  state_->inbox_ready.notify_all();
}

void BatchRun::wait() {
  const std::lock_guard lock(state_->thread_mutex);
  if (state_->thread.joinable()) state_->thread.join();
}

int BatchRun::worker_count() const { return state_->budget.workers; }

}  // namespace trelvo
