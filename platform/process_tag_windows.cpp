// Process tags on Windows: the id, the creation time, which is a moment of the calendar and so
// tells processes of different boots apart as well, and a digest of the computer's name, since a
// shared folder may be written by processes of another computer whose ids mean other processes.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base36.h"
#include "platform/process_tag.h"

namespace trelvo {
namespace {

constexpr std::size_t PLACE_CHARS = 6;

std::optional<std::string> this_place() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &length) || length == 0) return std::nullopt;
  // FNV-1a over the UTF-16 code units: short, and the same on every computer.
  std::uint64_t digest = 14695981039346656037ull;
  for (DWORD i = 0; i < length; ++i) {
    digest = (digest ^ static_cast<std::uint16_t>(name[i])) * 1099511628211ull;
  }
  std::string text = base36_text(digest);
  text.resize(PLACE_CHARS, '0');
  return text;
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
    const std::optional<std::string> place = this_place();
    const std::string pid = base36_text(GetCurrentProcessId());
    // Without them the place is too short to be one, and nothing with this tag is ever taken
    // for dead.
    if (!created || !place) return pid + "-0-0";
    return pid + "-" + base36_text(*created) + "-" + *place;
  }();
  return tag;
}

bool tagged_process_ended(std::string_view tag) {
  const std::size_t first = tag.find('-');
  if (first == std::string_view::npos) return false;
  const std::size_t second = tag.find('-', first + 1);
  if (second == std::string_view::npos) return false;
  const std::optional<std::string> place = this_place();
  if (!place || tag.substr(second + 1) != *place) return false;
  const std::optional<std::uint64_t> pid = base36_value(tag.substr(0, first));
  const std::optional<std::uint64_t> created =
      base36_value(tag.substr(first + 1, second - first - 1));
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
