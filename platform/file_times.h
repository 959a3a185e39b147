// A file's times as its file system holds them, and their text for messages.
#ifndef TRELVO_PLATFORM_FILE_TIMES_H_
#define TRELVO_PLATFORM_FILE_TIMES_H_

#include <cstdint>
#include <string>

namespace trelvo {

// Whole seconds from 1970 (negative before) and the nanoseconds into that second: every time a
// file system holds fits, where one count of nanoseconds would end in 2262.
struct FileTime {
  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;  // 0 to 999'999'999
  bool operator==(const FileTime&) const = default;
};

// A file's last access and modification.
struct FileTimes {
  FileTime accessed;
  FileTime modified;
  bool operator==(const FileTimes&) const = default;
};

// "2300-01-01 00:00:00.123456789 UTC", without the fraction when it is 0.
std::string file_time_text(const FileTime& time);

// Throws, naming `path`, unless `held` (what the file at `path` holds after it was given
// `wanted`) are those times to the precision of the file system's clock: a time it cannot hold
// at all (past its last date, before its first) is refused, rounding is not.
void check_times_held(const std::string& path, const FileTimes& wanted, const FileTimes& held);

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_FILE_TIMES_H_
