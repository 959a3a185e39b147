/*
 * Points the process's temporary directory elsewhere through its environment variable and restores
 * it on destruction, so nested objects must end in reverse order of creation.
 */
#include "tests/engine/word_route_fixture.h"

#include <cstdlib>

#include "platform/file_io.h"

namespace trelvo::testing {
namespace {

#ifdef _WIN32
constexpr const char* VARIABLE = "TMP";
// An empty value makes _putenv_s remove the variable, so null unsets it here too.
void set_variable(const char* value) { _putenv_s(VARIABLE, value != nullptr ? value : ""); }
#else
constexpr const char* VARIABLE = "TMPDIR";
void set_variable(const char* value) {
  if (value != nullptr) {
    setenv(VARIABLE, value, 1);
  } else {
    unsetenv(VARIABLE);
  }
}
#endif

}  // namespace

ScopedTempDirectory::ScopedTempDirectory(const std::string& folder) {
  // Copied before the change, which may invalidate getenv's pointer; old_ stays empty if the
  // variable was unset.
  if (const char* old = std::getenv(VARIABLE)) old_ = old;
  set_variable(folder.c_str());
}

ScopedTempDirectory::~ScopedTempDirectory() { set_variable(old_ ? old_->c_str() : nullptr); }

std::vector<std::string> entries_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(utf8_of(entry.path()));
  }
  return names;
}

}  // namespace trelvo::testing
