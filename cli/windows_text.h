// UTF-8 and the UTF-16 of the Windows API.
#ifndef TRELVO_CLI_WINDOWS_TEXT_H_
#define TRELVO_CLI_WINDOWS_TEXT_H_

#include <string>
#include <string_view>

namespace trelvo::cli {

// Console text and command-line words never fail to convert: what is not valid in one encoding
// becomes U+FFFD in the other, as the system's own conversion does. A word that names a file
// this way names none, and the run reports it as a file that cannot be opened.
std::wstring utf16_of(std::string_view utf8);
std::string utf8_of_utf16(std::wstring_view utf16);
// The calling thread's last error as the system words it, on one line.
std::string last_error_text();

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_WINDOWS_TEXT_H_
