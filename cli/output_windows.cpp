/*
 * Sends UTF-8 text to a standard stream by one of two ways: a console gets UTF-16, while a file or
 * pipe gets the bytes unchanged. terminal_ is true only if escape sequences could be switched on,
 * so write() asks is_console() again instead of relying on it.
 */
#include <windows.h>

#include <string>

#include "cli/output.h"
#include "cli/windows_text.h"

namespace trelvo::cli {
namespace {

HANDLE handle_of(Stream stream) {
  return ::GetStdHandle(stream == Stream::standard_output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  // GetConsoleMode() succeeds only for a console, so a redirected stream gives false.
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode);
}

}  // namespace

Output::Output(Stream stream) : stream_(stream), terminal_(is_console(handle_of(stream))) {
  if (!terminal_) return;
  const HANDLE handle = handle_of(stream);
  // The current mode is read first, so that the new flag is added to the others and does not
  // replace them.
  DWORD mode = 0;
  ::GetConsoleMode(handle, &mode);
  // Consoles before Windows 10 have no escape sequences; the bar is then drawn as plain lines.
  terminal_ = ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void Output::write(std::string_view text) {
  const HANDLE handle = handle_of(stream_);
  if (is_console(handle)) {
    // WriteConsoleW shows every character whatever the console's code page is.
    const std::wstring wide = utf16_of(text);
    std::size_t done = 0;
    while (done < wide.size()) {
      DWORD written = 0;
      // Long text goes in pieces: 20000 units are written as 8192, 8192 and 3616.
      const DWORD count = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
      if (!::WriteConsoleW(handle, wide.data() + done, count, &written, nullptr)) {
        throw OutputError("cannot write the output: " + last_error_text());
      }
      done += written;
    }
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
    if (!::WriteFile(handle, text.data(), count, &written, nullptr)) {
      throw OutputError("cannot write the output: " + last_error_text());
    }
    text.remove_prefix(written);
  }
}

int Output::columns() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(handle_of(stream_), &info)) {
    // Both edges belong to the window, hence the 1: from 0 to 119 is 120 columns.
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
  return 80;
}

}  // namespace trelvo::cli
