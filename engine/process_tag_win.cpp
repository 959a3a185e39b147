// Process tags on Windows: the id and the creation time, which is a moment of the calendar and
// so tells processes of different boots apart as well.
#include <windows.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/process_tag.h"

namespace trelvo {
namespace {

constexpr int BASE = 36;
constexpr char NO_BOOT[] = "w";
// In place of NO_BOOT where the creation time is unknown: such a tag is never taken for dead.
constexpr char UNKNOWN[] = "u";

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

// Closes a process handle it owns.
class ProcessHandle {
 public:
  explicit ProcessHandle(HANDLE handle) : handle_(handle) {}
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ~ProcessHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::optional<std::uint64_t> creation_of(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

}  // namespace

std::string this_process_tag() {
  static const std::string tag = [] {
    const std::optional<std::uint64_t> created = creation_of(GetCurrentProcess());
    const std::string pid = in_base(GetCurrentProcessId());
    return pid + "-" + in_base(created.value_or(0)) + "-" + (created ? NO_BOOT : UNKNOWN);
  }();
  return tag;
}

bool tagged_process_ended(std::string_view tag) {
  const std::size_t first = tag.find('-');
  const std::size_t second = tag.find('-', first == std::string_view::npos ? first : first + 1);
  if (second == std::string_view::npos || tag.substr(second + 1) != NO_BOOT) return false;
  const std::optional<std::uint64_t> pid = from_base(tag.substr(0, first));
  const std::optional<std::uint64_t> created = from_base(tag.substr(first + 1, second - first - 1));
  if (!pid || !created || *pid > MAXDWORD) return false;
  const ProcessHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(*pid)));
  if (process.get() == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  if (GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE) return true;
  const std::optional<std::uint64_t> running_since = creation_of(process.get());
  return running_since && *running_since != *created;
}

}  // namespace trelvo
