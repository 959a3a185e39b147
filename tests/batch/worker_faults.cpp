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

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
extern char** environ;

#include <cstdint>
#include <utility>

#include "platform/file_io.h"
#include "trelvo/engine/paths.h"
#include "trelvo/engine/result.h"

namespace trelvo {
namespace {

std::string_view stem_of(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.substr(0, name.size() - lower_extension(name).size());
}

// As a route writes its copy; the worker holds nothing else of the copy's.
void write_copy(int copy_fd, std::string_view bytes) {
  if (::pwrite(copy_fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
}

[[noreturn]] void crash(int copy_fd) {
  write_copy(copy_fd, "half-written copy");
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

[[noreturn]] void hang(int copy_fd, bool with_program) {
  write_copy(copy_fd, "half-written copy");
  if (with_program) start_lingering_program();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

[[noreturn]] void write_copy_then_hang(int copy_fd) {
  write_copy(copy_fd, "a finished copy");
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

std::string folder_of(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// What a decoder that its file has taken over would try first: the user's files, by name.
[[noreturn]] void try_to_escape(const std::string& input_file, const LogCallback& log) {
  const char* home = std::getenv("HOME");
  const std::pair<std::string, std::string> attempts[] = {
      {"folder", folder_of(input_file)},
      {"neighbour", folder_of(input_file) + "/neighbour.txt"},
      {"home", home != nullptr ? home : "/root"},
  };
  for (const auto& [what, path] : attempts) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    log("   escape " + what + (fd >= 0 ? ": allowed" : ": refused"));
    if (fd >= 0) ::close(fd);
  }
  // The neighbour written or made anew.
  const int made = ::open((folder_of(input_file) + "/planted.txt").c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  log(std::string("   escape plant: ") + (made >= 0 ? "allowed" : "refused"));
  if (made >= 0) ::close(made);
  std::_Exit(1);
}

// The answers share the worker's socket with its requests (its standard input).
[[noreturn]] void forge_temporary_frame(const std::string& input_file) {
  const std::string victim = folder_of(input_file) + "/victim";
  std::string frame = "T";
  const std::uint32_t text = static_cast<std::uint32_t>(victim.size());
  const std::uint32_t payload = text + 4;
  for (int i = 0; i < 4; ++i) frame += static_cast<char>((payload >> (8 * i)) & 0xff);
  for (int i = 0; i < 4; ++i) frame += static_cast<char>((text >> (8 * i)) & 0xff);
  frame += victim;
  if (::write(0, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) std::abort();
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

void run_fault_request(const CompressRequest& request, int library_threads,
                       const LogCallback& log) {
  const std::string_view stem = stem_of(request.path);
  if (stem == "trelvo-test-threads") {
    log("   threads " + std::to_string(request.threads) + " " + std::to_string(library_threads));
  }
  if (stem == "trelvo-test-standard-error") speak_on_standard_error();
  if (stem == "trelvo-test-crash") crash(request.copy_fd);
  if (stem == "trelvo-test-exhaust-memory") exhaust_memory();
  if (stem == "trelvo-test-exhaust-address-space") exhaust_address_space();
  if (stem == "trelvo-test-killed-from-outside") be_killed_from_outside();
  if (stem == "trelvo-test-busy") keep_busy(log);
  if (stem == "trelvo-test-hang") hang(request.copy_fd, false);
  if (stem == "trelvo-test-hang-with-program") hang(request.copy_fd, true);
  if (stem == "trelvo-test-copy-then-hang") write_copy_then_hang(request.copy_fd);
  if (stem == "trelvo-test-escape") try_to_escape(request.path, log);
  if (stem == "trelvo-test-forge-temporary") forge_temporary_frame(request.path);
}

}  // namespace trelvo
