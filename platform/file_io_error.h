// The one message form of a failed file operation, shared by the portable and platform parts.
#ifndef TRELVO_PLATFORM_FILE_IO_ERROR_H_
#define TRELVO_PLATFORM_FILE_IO_ERROR_H_

#include <string>
#include <system_error>

namespace trelvo {

// Throws std::runtime_error "{what} '{path}': {reason}".
[[noreturn]] void throw_file_error(const std::string& what, const std::string& path,
                                   const std::error_code& reason);

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_FILE_IO_ERROR_H_
