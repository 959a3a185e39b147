// Times compress_file on each file given, and prints one line per file:
//   <seconds> <input bytes> <output bytes> <path>
// Usage: compress_bench [--threads N] [--target BYTES] QUALITY MAX_SIZE FILE...
//   (peak memory: run it under /usr/bin/time -v). With --threads, each file may use N threads and
//   the image library's own concurrency is N, as a worker process given N threads sets it. With
//   --target, each copy is made within BYTES where it can be.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "trelvo/engine/compress.h"
#include "trelvo/engine/runtime.h"

int main(int argc, char** argv) {
  int first = 1;
  int threads = 0;
  trelvo::CompressSettings settings;
  while (argc > first + 1 && std::string(argv[first]).starts_with("--")) {
    const std::string option = argv[first];
    if (option == "--threads") {
      threads = std::atoi(argv[first + 1]);
    } else if (option == "--target") {
      settings.target_size = std::strtoull(argv[first + 1], nullptr, 10);
    } else {
      break;
    }
    first += 2;
  }
  if (argc < first + 3 || threads < 0) {
    std::fprintf(stderr, "usage: %s [--threads N] [--target BYTES] QUALITY MAX_SIZE FILE...\n",
                 argv[0]);
    return 2;
  }
  settings.quality = std::atoi(argv[first]);
  settings.max_size = std::atoi(argv[first + 1]);
  trelvo::enable_heif_support();
  if (threads > 0) trelvo::set_library_threads(threads);
  int failures = 0;
  for (int i = first + 2; i < argc; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const trelvo::CompressionResult result =
        trelvo::compress_file(argv[i], settings, {}, std::max(threads, 1));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!result.success) {
      std::fprintf(stderr, "%s: %s\n", argv[i], result.error.value_or("").c_str());
      ++failures;
      continue;
    }
    std::printf("%.3f %llu %llu %s\n", took.count(),
                static_cast<unsigned long long>(result.orig_size),
                static_cast<unsigned long long>(result.new_size), argv[i]);
  }
  return failures == 0 ? 0 : 1;
}
