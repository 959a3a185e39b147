#include "tests/batch/worker_faults.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <spawn.h>
#include <unistd.h>
extern char** environ;
#endif

#include "platform/file_io.h"
#include "trelvo/engine/compress.h"

namespace trelvo {
namespace {

std::string_view stem_of(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.substr(0, name.size() - lower_extension(name).size());
}

// As a route does when it begins to write its copy.
void leave_temporary_file(const std::string& copy_file) {
  const std::string temp = copy_file + ".tmp";
  notify_temporary_path(temp, true);
  write_file(temp, "half-written copy");
}

[[noreturn]] void crash(const std::string& copy_file) {
  leave_temporary_file(copy_file);
  std::raise(SIGSEGV);
  std::abort();
}

// Blocks reserved and never touched: the address-space cap refuses one long before the resident
// memory is high enough for the parent's watch. What malloc then gives is used unchecked, as a
// careless library would.
[[noreturn]] void exhaust_address_space() {
  constexpr std::size_t BLOCK = std::size_t{256} << 20;
  static std::vector<void*> held;
  held.reserve(4096);
  for (;;) {
    volatile char* block = static_cast<char*>(std::malloc(BLOCK));
    held.push_back(const_cast<char*>(block));
    block[0] = 1;
  }
}

// As the system's out-of-memory killer ends a process: with a SIGKILL that its parent never sent.
[[noreturn]] void be_killed_from_outside() {
#ifndef _WIN32
  std::raise(SIGKILL);
#endif
  std::abort();
}

// Says it is working, every tenth of a second, and never finishes.
[[noreturn]] void keep_busy(const LogCallback& log) {
  for (;;) {
    log("   working");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

[[noreturn]] void exhaust_memory() {
  constexpr std::size_t CHUNK = 32u << 20;
  // Kept reachable, and every page written, so that the memory is really taken.
  static std::vector<std::unique_ptr<char[]>> held;
  held.reserve(4096);
  for (;;) {
    held.emplace_back(new char[CHUNK]);
    volatile char* p = held.back().get();
    for (std::size_t i = 0; i < CHUNK; i += 4096) p[i] = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// A program that inherits the worker's standard input and outlives it unless ended.
void start_lingering_program() {
#ifndef _WIN32
  static char sleep_program[] = "sleep";
  static char seconds[] = "30";
  char* argv[] = {sleep_program, seconds, nullptr};
  pid_t pid = 0;
  posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ);
#endif
}

[[noreturn]] void hang(const std::string& copy_file, bool with_program) {
  leave_temporary_file(copy_file);
  if (with_program) start_lingering_program();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

[[noreturn]] void put_copy_then_hang(const std::string& copy_file) {
  {
    PendingFile pending(copy_file);
    write_file(pending.temp_path(), "a finished copy");
    pending.commit();
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void speak_on_standard_error() {
#ifndef _WIN32
  std::string streams = "streams";
  for (const int fd : {0, 1, 2}) streams += ::isatty(fd) ? " tty" : " no-tty";
  std::fprintf(stderr, "%s\n", streams.c_str());
  std::string arguments = read_file("/proc/self/cmdline");
  std::replace(arguments.begin(), arguments.end(), '\0', ' ');
  std::fprintf(stderr, "arguments %s\n", arguments.c_str());
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    std::fprintf(stderr, "variable %s\n", std::string(text.substr(0, text.find('='))).c_str());
  }
#endif
  std::fprintf(stderr, "%s\n", std::string(5000, 'x').c_str());
  for (int i = 0; i < 3000; ++i) std::fprintf(stderr, "flood %d\n", i);
  std::fflush(stderr);
}

}  // namespace

void run_fault_request(const std::string& input_file, const std::string& copy_file, int threads,
                       int library_threads, const LogCallback& log) {
  const std::string_view stem = stem_of(input_file);
  if (stem == "trelvo-test-threads") {
    log("   threads " + std::to_string(threads) + " " + std::to_string(library_threads));
  }
  if (stem == "trelvo-test-standard-error") speak_on_standard_error();
  if (stem == "trelvo-test-crash") crash(copy_file);
  if (stem == "trelvo-test-exhaust-memory") exhaust_memory();
  if (stem == "trelvo-test-exhaust-address-space") exhaust_address_space();
  if (stem == "trelvo-test-killed-from-outside") be_killed_from_outside();
  if (stem == "trelvo-test-busy") keep_busy(log);
  if (stem == "trelvo-test-hang") hang(copy_file, false);
  if (stem == "trelvo-test-hang-with-program") hang(copy_file, true);
  if (stem == "trelvo-test-copy-then-hang") put_copy_then_hang(copy_file);
}

}  // namespace trelvo
