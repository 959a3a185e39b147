// Numbers written in base 36, as the names of what a run leaves on disk carry them: short, and
// of letters and digits only, which every file system takes.
#ifndef TRELVO_PLATFORM_BASE36_H_
#define TRELVO_PLATFORM_BASE36_H_

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trelvo {

inline std::string base36_text(std::uint64_t value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value, 36).ptr;
  return std::string(text, end);
}

// The number the whole text writes, or nothing when any of it is not a base-36 digit.
inline std::optional<std::uint64_t> base36_value(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 36);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_BASE36_H_
