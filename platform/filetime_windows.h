// A Windows FILETIME, which counts 100 ns intervals from 1601, as a FileTime.
#ifndef TRELVO_PLATFORM_FILETIME_WINDOWS_H_
#define TRELVO_PLATFORM_FILETIME_WINDOWS_H_

#include <windows.h>

#include <cstdint>

#include "platform/file_times.h"

namespace trelvo {

inline constexpr std::uint64_t FILETIME_TICKS_A_SECOND = 10'000'000;
inline constexpr std::int64_t SECONDS_FROM_1601_TO_1970 = 11'644'473'600;

inline FileTime file_time_of(const FILETIME& t) {
  const std::uint64_t count = (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
  return {static_cast<std::int64_t>(count / FILETIME_TICKS_A_SECOND) - SECONDS_FROM_1601_TO_1970,
          static_cast<std::int32_t>(count % FILETIME_TICKS_A_SECOND * 100)};
}

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_FILETIME_WINDOWS_H_
