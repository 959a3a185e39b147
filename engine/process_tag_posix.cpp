// Process tags on Linux: the id, the start time in clock ticks since boot from /proc/<id>/stat,
// and the start of the boot's id, since both the ids and the start times begin again at a boot.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/process_tag.h"

namespace trelvo {
namespace {

constexpr int BASE = 36;
constexpr std::size_t BOOT_CHARS = 6;

std::string in_base(std::uint64_t value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value, BASE).ptr;
  return std::string(text, end);
}

std::optional<std::uint64_t> from_base(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, BASE);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> this_boot() {
  std::ifstream file("/proc/sys/kernel/random/boot_id");
  std::string id;
  if (!std::getline(file, id)) return std::nullopt;
  std::string out;
  for (const char c : id) {
    if (c != '-') out += c;
  }
  if (out.size() < BOOT_CHARS) return std::nullopt;
  return out.substr(0, BOOT_CHARS);
}

enum class Found { kStarted, kNoProcess, kUnknown };

// The start time of process `pid`, in clock ticks since boot; kNoProcess also for one that has
// exited and is not yet reaped.
Found start_of(std::uint64_t pid, std::uint64_t& start) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Found::kNoProcess : Found::kUnknown;
  char buffer[1024];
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

}  // namespace

std::string this_process_tag() {
  // Computed again in a child that fork() made, which would otherwise carry its parent's tag.
  static std::mutex mutex;
  static pid_t tagged = 0;
  static std::string tag;
  const std::lock_guard lock(mutex);
  const pid_t pid = ::getpid();
  if (pid == tagged) return tag;
  std::uint64_t start = 0;
  const std::optional<std::string> boot = this_boot();
  const auto id = static_cast<std::uint64_t>(pid);
  // Without them the boot part is too short to be one, and nothing with this tag is ever taken
  // for dead.
  if (start_of(id, start) != Found::kStarted || !boot) {
    tag = in_base(id) + "-0-0";
  } else {
    tag = in_base(id) + "-" + in_base(start) + "-" + *boot;
  }
  tagged = pid;
  return tag;
}

bool tagged_process_ended(std::string_view tag) {
  const std::size_t first = tag.find('-');
  const std::size_t second = tag.find('-', first == std::string_view::npos ? first : first + 1);
  if (second == std::string_view::npos) return false;
  const std::optional<std::uint64_t> pid = from_base(tag.substr(0, first));
  const std::optional<std::uint64_t> start = from_base(tag.substr(first + 1, second - first - 1));
  const std::string_view boot = tag.substr(second + 1);
  const std::optional<std::string> now = this_boot();
  if (!pid || !start || boot.size() != BOOT_CHARS || !now) return false;
  if (boot != *now) return true;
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
