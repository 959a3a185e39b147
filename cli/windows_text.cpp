/*
 * Converts between UTF-8 and UTF-16 without failing on bad text, and words Windows errors. Both
 * converters retry a strict conversion, putting U+FFFD in place of each unit it rejects.
 */
#include "cli/windows_text.h"

#include <windows.h>

#include "platform/utf16.h"

namespace trelvo::cli {

// The strict conversion, again after each fault, one unit past it.
std::wstring utf16_of(std::string_view utf8) {
  std::wstring out;
  for (;;) {
    try {
      return out + wide_from_utf8(utf8);
    } catch (const InvalidTextError& e) {
      // For the bytes 61 FF 62 the fault is at 1: "a" and U+FFFD are added, and the next pass
      // converts "b". Each fault removes at least one byte, so the loop ends.
      out += wide_from_utf8(utf8.substr(0, e.position())) + L'\uFFFD';
      utf8.remove_prefix(e.position() + 1);
    }
  }
}

std::string utf8_of_utf16(std::wstring_view utf16) {
  std::string out;
  for (;;) {
    try {
      return out + utf8_from_wide(utf16);
    } catch (const InvalidTextError& e) {
      out += utf8_from_wide(utf16.substr(0, e.position())) + "\xEF\xBF\xBD";
      utf16.remove_prefix(e.position() + 1);
    }
  }
}

std::string last_error_text() {
  // Read first, before another call can change it.
  const DWORD code = ::GetLastError();
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence the
  // cast and the LocalFree() below.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? utf8_of_utf16(std::wstring_view(buffer, length))
                                : "error " + std::to_string(code);
  if (buffer != nullptr) ::LocalFree(buffer);
  // System messages end in a full stop and a line break, which would spoil a line they are added
  // to.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace trelvo::cli
