// Times compress_single_file on each file given, and prints one line per file:
//   <seconds> <input bytes> <output bytes> <path>
// Usage: compress_bench QUALITY MAX_SIZE FILE...   (peak memory: run it under /usr/bin/time -v)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/compress.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s QUALITY MAX_SIZE FILE...\n", argv[0]);
    return 2;
  }
  const int quality = std::atoi(argv[1]);
  const int max_size = std::atoi(argv[2]);
  trelvo::enable_heif_support();
  int failures = 0;
  for (int i = 3; i < argc; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const trelvo::CompressionResult result =
        trelvo::compress_single_file(argv[i], quality, max_size);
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
