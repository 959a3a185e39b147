// Times compress_single_file on each file given, and prints one line per file:
//   <seconds> <input bytes> <output bytes> <path>
// Usage: compress_bench [--threads N] QUALITY MAX_SIZE FILE...
//   (peak memory: run it under /usr/bin/time -v). With --threads, each file may use N threads and
//   the image library's own concurrency is N, as a worker process given N threads sets it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <vips/vips.h>

#include "trelvo/engine/compress.h"

int main(int argc, char** argv) {
  int first = 1;
  int threads = 1;
  if (argc > 2 && std::string(argv[1]) == "--threads") {
    threads = std::atoi(argv[2]);
    first = 3;
  }
  if (argc < first + 3 || threads < 1) {
    std::fprintf(stderr, "usage: %s [--threads N] QUALITY MAX_SIZE FILE...\n", argv[0]);
    return 2;
  }
  const int quality = std::atoi(argv[first]);
  const int max_size = std::atoi(argv[first + 1]);
  trelvo::enable_heif_support();
  if (first == 3) vips_concurrency_set(threads);
  int failures = 0;
  for (int i = first + 2; i < argc; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const trelvo::CompressionResult result =
        trelvo::compress_single_file(argv[i], quality, max_size, {}, threads);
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
