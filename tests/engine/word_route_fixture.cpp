#include "tests/engine/word_route_fixture.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/file_io.h"

namespace trelvo::testing {
namespace {

#ifdef _WIN32
constexpr const char* VARIABLE = "TMP";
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

bool running_now(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace

ScopedTempDirectory::ScopedTempDirectory(const std::string& folder) {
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

bool still_running(const std::string& pid) {
  // Ending them is the work of a watcher process, which a machine loaded by a parallel run of
  // sanitized tests has left unscheduled for over a second.
  for (int look = 0; look < 1000 && running_now(pid); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return running_now(pid);
}

}  // namespace trelvo::testing
