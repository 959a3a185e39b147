// Runs one batch over the files listed in a file, one path a line, and prints its wall time,
// processor time and memory from the same run:
//   batch_bench workers N LIST [CORES]  N worker processes (0: as many as the batch chooses)
//                                       sharing CORES threads (default: the cores it may use)
//   batch_bench in-process LIST         compress_file in a loop, one thread a file
// Output: mode, workers, seconds, processor seconds (user and system time of this process and
// all its workers), this process's peak MiB, the largest worker's peak MiB, the peak of all
// workers' resident memory together (sampled every 20 ms), succeeded, failed.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_run.h"
#include "trelvo/engine/compress.h"
#include "trelvo/engine/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

class CountingSink : public trelvo::BatchSink {
 public:
  void file_started(std::size_t) override {}
  void file_report_begins(std::size_t) override {}
  void file_log(std::size_t, const std::string&) override {}
  void file_finished(std::size_t, const trelvo::CompressionResult&) override {}
  void batch_finished(const trelvo::BatchSummary& s) override { summary = s; }
  trelvo::BatchSummary summary;
};

std::uint64_t resident_kib(const std::string& pid) {
  std::ifstream statm("/proc/" + pid + "/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

// The resident memory of all children of this process, now.
std::uint64_t children_resident_kib() {
  std::uint64_t total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    std::string pid;
    while (children >> pid) total += resident_kib(pid);
  }
  return total;
}

double mib(std::uint64_t kib) { return static_cast<double>(kib) / 1024.0; }

double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double processor_seconds(const rusage& r) {
  return seconds_of(r.ru_utime) + seconds_of(r.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool in_process = mode == "in-process";
  if (!(in_process && argc == 3) && !(mode == "workers" && (argc == 4 || argc == 5))) {
    std::cerr << "usage: batch_bench workers N LIST [CORES] | batch_bench in-process LIST\n";
    return 2;
  }
  std::vector<std::string> files;
  std::ifstream list(argv[in_process ? 2 : 3]);
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) files.push_back(line);
  }

  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> together_peak{0};
  std::thread sampler([&] {
    while (!done) {
      const std::uint64_t now = children_resident_kib();
      if (now > together_peak) together_peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  const auto start = Clock::now();
  std::size_t succeeded = 0;
  std::size_t failed = 0;
  int workers = 0;
  if (in_process) {
    trelvo::enable_heif_support();
    trelvo::CompressSettings settings;
    settings.quality = 60;
    settings.max_size = 1280;
    for (const std::string& f : files) {
      (trelvo::compress_file(f, settings).success ? succeeded : failed)++;
    }
  } else {
    CountingSink sink;
    trelvo::BatchOptions options;
    options.workers = std::atoi(argv[2]);
    if (argc == 5) options.cores = std::atoi(argv[4]);
    options.worker_program = TRELVO_WORKER_PROGRAM;
    trelvo::BatchRun run(files, {60, 1280}, options, sink);
    workers = run.worker_count();
    run.start();
    run.wait();
    succeeded = sink.summary.succeeded;
    failed = sink.summary.failed;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  done = true;
  sampler.join();

  rusage self{};
  rusage children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  std::printf(
      "%-10s %3d %8.2f %8.2f %8.1f %8.1f %8.1f %4zu %4zu\n", in_process ? "in-process" : "workers",
      workers, seconds, processor_seconds(self) + processor_seconds(children),
      mib(static_cast<std::uint64_t>(self.ru_maxrss)),
      mib(static_cast<std::uint64_t>(children.ru_maxrss)), mib(together_peak), succeeded, failed);
  return failed == 0 ? 0 : 1;
}
