// The other makers' programs that the tests make fixtures with and judge copies by. Each comes
// with scripts/install-deps, so where CI is set (as .ci/run sets it) a test that lacks one, or
// whose fixture one of them failed to make, fails instead of being skipped: a loaded CI machine
// must not go green with the behaviours such tests guard left untested.
#ifndef TRELVO_TESTS_SUPPORT_TOOLS_H_
#define TRELVO_TESTS_SUPPORT_TOOLS_H_

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace trelvo::testing {

// Runs a shell command; returns what it wrote to standard output. Throws when it fails.
std::string command_output(const std::string& command);

// Runs a shell command; returns its standard output and error together, and sets `status` to its
// exit status (-1 when it could not run or was killed). Never throws.
std::string command_output(const std::string& command, int& status);

// A word for the shell, quoted.
std::string shell_quoted(const std::string& word);

// A file of /proc such as "/proc/<pid>/stat"; empty when it cannot be read, as when its process
// ends while it is read (a stream would throw then).
std::string process_file(const std::string& path);

// Whether `name` is a program on PATH.
bool have_program(std::string_view name);

// Whether the CI environment variable is set to anything but "" or "0".
bool in_ci();

// Converts `file` with LibreOffice's headless converter into `format` ("docx", "pdf", ...) in
// `folder`, with a profile of its own there, one conversion of the suite at a time, and returns
// the path it made. A conversion that ends well but makes nothing, as a first start on a loaded
// machine sometimes does, is tried again after a pause; when the third try fails too, it throws
// with what LibreOffice said.
std::string libreoffice_convert(const std::string& folder, const std::string& file,
                                const std::string& format);

}  // namespace trelvo::testing

// Skips the test, or fails it where CI is set, when `condition` does not hold; `reason` names
// what is missing.
#define TRELVO_NEEDS(condition, reason)                                                 \
  do {                                                                                  \
    if (!(condition)) {                                                                 \
      if (::trelvo::testing::in_ci()) GTEST_FAIL() << reason << ", which CI must have"; \
      GTEST_SKIP() << reason;                                                           \
    }                                                                                   \
  } while (0)

#endif  // TRELVO_TESTS_SUPPORT_TOOLS_H_
