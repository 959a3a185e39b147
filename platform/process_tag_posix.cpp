// Process tags on Linux: the id and the start time in clock ticks since boot from
// /proc/<id>/stat, the start of the boot's id, since both begin again at a boot, and a digest of
// the machine's id and the process-id namespace, since a folder may be shared with another
// machine or container whose ids mean other processes.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base36.h"
#include "platform/process_tag.h"

namespace trelvo {
namespace {

constexpr std::size_t BOOT_CHARS = 6;
constexpr std::size_t PLACE_CHARS = 6;

std::string first_line_of(const char* path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

std::optional<std::string> this_boot() {
  std::string id;
  for (const char c : first_line_of("/proc/sys/kernel/random/boot_id")) {
    if (c != '-') id += c;
  }
  if (id.size() < BOOT_CHARS) return std::nullopt;
  return id.substr(0, BOOT_CHARS);
}

// Where this process's ids mean something: the machine and the process-id namespace.
std::optional<std::string> this_place() {
  const std::string machine = first_line_of("/etc/machine-id");
  std::array<char, 64> space{};
  const ssize_t got = ::readlink("/proc/self/ns/pid", space.data(), space.size());
  if (machine.empty() || got <= 0) return std::nullopt;
  // FNV-1a: short, and the same on every machine.
  std::uint64_t digest = 14695981039346656037ull;
  for (const char c : machine + std::string(space.data(), static_cast<std::size_t>(got))) {
    digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  std::string text = base36_text(digest);
  text.resize(PLACE_CHARS, '0');
  return text;
}

enum class Found { kStarted, kNoProcess, kUnknown };

// The start time of process `pid`, in clock ticks since boot; kNoProcess also for one that has
// exited and is not yet reaped.
Found start_of(std::uint64_t pid, std::uint64_t& start) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Found::kNoProcess : Found::kUnknown;
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got <= 0) return Found::kUnknown;
  const std::string stat(buffer, static_cast<std::size_t>(got));
  // The name in parentheses may hold anything; the fields after it are plain: the state first,
  // the start time 20th.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return Found::kUnknown;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  if (!(fields >> field)) return Found::kUnknown;
  // A process that has exited and waits only to be reaped writes nothing any more.
  if (field == "Z" || field == "X") return Found::kNoProcess;
  for (int i = 1; i < 20; ++i) {
    if (!(fields >> field)) return Found::kUnknown;
  }
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), start);
  return error == std::errc() && end == field.data() + field.size() ? Found::kStarted
                                                                    : Found::kUnknown;
}

std::vector<std::string_view> parts_of(std::string_view tag) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t dash = tag.find('-', from);
    parts.push_back(tag.substr(from, dash == std::string_view::npos ? dash : dash - from));
    if (dash == std::string_view::npos) return parts;
    from = dash + 1;
  }
}

}  // namespace

std::string this_process_tag() {
  // Computed again in a child that fork() made, which would otherwise carry its parent's tag.
  static std::mutex mutex;
  static pid_t tagged = 0;
  static std::string tag;
  const std::lock_guard lock(mutex);
  const pid_t pid = ::getpid();
  if (pid == tagged) return tag;
  const auto id = static_cast<std::uint64_t>(pid);
  std::uint64_t start = 0;
  const std::optional<std::string> boot = this_boot();
  const std::optional<std::string> place = this_place();
  // Without them the parts are too short to be read, and nothing with this tag is ever taken
  // for dead.
  if (start_of(id, start) != Found::kStarted || !boot || !place) {
    tag = base36_text(id) + "-0-0-0";
  } else {
    tag = base36_text(id) + "-" + base36_text(start) + "-" + *boot + "-" + *place;
  }
  tagged = pid;
  return tag;
}

bool tagged_process_ended(std::string_view tag) {
  const std::vector<std::string_view> parts = parts_of(tag);
  if (parts.size() != 4) return false;
  const std::optional<std::uint64_t> pid = base36_value(parts[0]);
  const std::optional<std::uint64_t> start = base36_value(parts[1]);
  // Read once: a batch may ask about every name of a large folder.
  static const std::optional<std::string> boot = this_boot();
  static const std::optional<std::string> place = this_place();
  if (!pid || !start || !boot || !place || parts[2].size() != BOOT_CHARS || parts[3] != *place) {
    return false;
  }
  // The same machine and namespace, booted again since: every process of then has ended.
  if (parts[2] != *boot) return true;
  std::uint64_t running_since = 0;
  switch (start_of(*pid, running_since)) {
    case Found::kNoProcess:
      return true;
    case Found::kStarted:
      return running_since != *start;
    case Found::kUnknown:
      break;
  }
  return false;
}

}  // namespace trelvo
