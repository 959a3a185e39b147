/*
 * Has Windows split the process's own wide command line, ignoring argv, and converts the words
 * after the program's name to UTF-8; a failed split yields no words.
 */
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "cli/arguments.h"
#include "cli/windows_text.h"

namespace trelvo::cli {

std::vector<std::string> program_arguments(int, char**) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf8_of_utf16(words[i]));
  ::LocalFree(words);
  return arguments;
}

}  // namespace trelvo::cli
