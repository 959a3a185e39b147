#include "batch/worker_pool.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "batch/worker_program.h"
#include "platform/file_io.h"
#include "trelvo/engine/runtime.h"

namespace trelvo {
namespace {

// How often a busy worker's memory is looked at.
constexpr auto MEMORY_POLL = std::chrono::milliseconds(50);
// How long an idle pool waits between looks.
constexpr auto IDLE_POLL = std::chrono::milliseconds(1000);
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

}  // namespace

void Worker::retire() {
  retiring = true;
  process->close_input();
}

WorkerPool::WorkerPool(const WorkerBudget& budget, std::uint64_t memory_limit, int landlock_abi)
    : budget_(budget), memory_limit_(memory_limit), landlock_abi_(landlock_abi) {}

WorkerPool::~WorkerPool() { end_all(); }

void WorkerPool::spawn(const std::string& program, bool runs_programs) {
  // Each request says how many threads its file may use, up to every core; the quantiser's pool
  // is sized once, at the share a worker has when all are busy.
  const int most_threads = std::min(budget_.cores, MAX_FILE_THREADS);
  WorkerLaunch launch;
  launch.program = program;
  const std::uint64_t address_space = address_space_limit(memory_limit_, most_threads);
  launch.arguments = {"--threads",
                      std::to_string(budget_.threads_per_worker),
                      "--address-space-limit",
                      std::to_string(address_space),
                      "--memory-limit",
                      std::to_string(memory_limit_)};
  auto worker = std::make_unique<Worker>();
  worker->runs_programs = runs_programs;
  worker->temporary = std::make_unique<WorkerTemporaryFolder>();
  const std::vector<std::string> confinement =
      confinement_arguments(runs_programs, worker->temporary->path());
  launch.arguments.insert(launch.arguments.end(), confinement.begin(), confinement.end());
  if (landlock_abi_ > 0) {
    launch.arguments.insert(launch.arguments.end(),
                            {"--landlock-abi", std::to_string(landlock_abi_)});
  }
  launch.environment = library_environment(budget_.threads_per_worker, most_threads);
  for (const char* name : TEMPORARY_VARIABLES) {
    launch.environment.emplace_back(name, worker->temporary->path());
  }
  launch.memory_limit = address_space;
  worker->process = std::make_unique<WorkerProcess>(launch);
  Worker* raw = worker.get();
  const int id = next_id_++;
  raw->reader = std::thread([this, raw, id] {
    std::string buffer(1 << 16, '\0');
    for (;;) {
      const std::size_t n = raw->process->read(buffer.data(), buffer.size());
      raw->heard_at.store(Clock::now().time_since_epoch().count());
      {
        const std::lock_guard lock(inbox_mutex_);
        inbox_.push_back({id, buffer.substr(0, n), n == 0});
      }
      inbox_ready_.notify_one();
      if (n == 0) return;
    }
  });
  const std::lock_guard lock(workers_mutex_);
  workers_.emplace(id, std::move(worker));
  if (killed_) raw->process->kill();
}

std::size_t WorkerPool::busy_count() const {
  return static_cast<std::size_t>(
      std::count_if(workers_.begin(), workers_.end(),
                    [](const auto& entry) { return entry.second->file.has_value(); }));
}

int WorkerPool::threads_in_use() const {
  int sum = 0;
  for (const auto& [id, worker] : workers_) {
    if (worker->file) sum += worker->threads;
  }
  return sum;
}

std::size_t WorkerPool::live_count() const {
  return static_cast<std::size_t>(
      std::count_if(workers_.begin(), workers_.end(),
                    [](const auto& e) { return !e.second->retiring && !e.second->fault; }));
}

std::deque<Arrival> WorkerPool::take_arrivals(const std::function<bool()>& wake) {
  const auto timeout = busy_count() > 0 ? MEMORY_POLL : IDLE_POLL;
  return take_arrivals_until(Clock::now() + timeout, wake);
}

std::deque<Arrival> WorkerPool::take_arrivals_until(Clock::time_point deadline,
                                                    const std::function<bool()>& wake) {
  std::deque<Arrival> arrived;
  std::unique_lock lock(inbox_mutex_);
  inbox_ready_.wait_until(lock, deadline, [&] { return !inbox_.empty() || wake(); });
  arrived.swap(inbox_);
  return arrived;
}

void WorkerPool::wake() {
  // Under the lock, so that a waiter between its look at `wake` and its sleep hears it.
  { const std::lock_guard lock(inbox_mutex_); }
  inbox_ready_.notify_all();
}

std::optional<EndedWorker> WorkerPool::remove(int id) {
  std::unique_ptr<Worker> worker;
  {
    const std::lock_guard lock(workers_mutex_);
    const auto found = workers_.find(id);
    if (found == workers_.end()) return std::nullopt;
    worker = std::move(found->second);
    workers_.erase(found);
  }
  worker->process->kill();
  if (worker->reader.joinable()) worker->reader.join();
  const ProcessExit exit = worker->process->wait();
  return EndedWorker{std::move(worker), exit};
}

void WorkerPool::kill_all() {
  const std::lock_guard lock(workers_mutex_);
  killed_ = true;
  for (auto& [id, worker] : workers_) worker->process->kill();
}

void WorkerPool::end_all() {
  kill_all();
  while (!workers_.empty()) remove(workers_.begin()->first);
}

void WorkerPool::join_readers() {
  for (auto& [id, worker] : workers_) worker->reader.join();
}

void WorkerPool::watch() {
  const Clock::rep now = Clock::now().time_since_epoch().count();
  for (auto& [id, worker] : workers_) {
    // A killed worker whose output a program it started still holds: reaping it ends the output.
    if (worker->fault && worker->process->has_ended()) worker->process->wait();
    if (!worker->file || worker->fault) continue;
    const Clock::duration silent(now - worker->heard_at.load());
    const Clock::duration limit = std::chrono::seconds(worker->bounds.silence_seconds) +
                                  (worker->ready ? Clock::duration{} : START_ALLOWANCE);
    if (silent > limit) {
      worker->fault = WorkerFault::kSilent;
      worker->process->kill();
      continue;
    }
    const Clock::duration taken = Clock::time_point(Clock::duration(now)) - worker->began_at;
    if (worker->ready && taken > std::chrono::seconds(worker->bounds.total_seconds)) {
      worker->fault = WorkerFault::kOverTime;
      worker->process->kill();
      continue;
    }
    const std::optional<std::uint64_t> resident = worker->process->resident_bytes();
    if (resident && *resident > memory_limit_) {
      worker->fault = WorkerFault::kOutOfMemory;
      worker->process->kill();
    }
  }
}

}  // namespace trelvo
