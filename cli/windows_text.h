// UTF-8 and the UTF-16 of the Windows API.
#ifndef TRELVO_CLI_WINDOWS_TEXT_H_
#define TRELVO_CLI_WINDOWS_TEXT_H_

#include <string>
#include <string_view>

namespace trelvo::cli {

std::wstring utf16_of(std::string_view utf8);
std::string utf8_of_utf16(std::wstring_view utf16);
// The calling thread's last error as the system words it, on one line.
std::string last_error_text();

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_WINDOWS_TEXT_H_
