// What the .doc route tests share: a temporary directory of the test's own, so that whatever the
// route leaves behind can be seen, a look at a folder's entries, and one at a process.
#ifndef TRELVO_TESTS_ENGINE_WORD_ROUTE_FIXTURE_H_
#define TRELVO_TESTS_ENGINE_WORD_ROUTE_FIXTURE_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trelvo::testing {

// Points the system's temporary directory at `folder` for the life of this object.
class ScopedTempDirectory {
 public:
  explicit ScopedTempDirectory(const std::string& folder);
  ScopedTempDirectory(const ScopedTempDirectory&) = delete;
  ScopedTempDirectory& operator=(const ScopedTempDirectory&) = delete;
  ~ScopedTempDirectory();

 private:
  std::optional<std::string> old_;
};

// UTF-8 paths of the entries directly in `folder`.
std::vector<std::string> entries_in(const std::filesystem::path& folder);

// Whether process `pid` still runs after up to ten seconds: one that was sent SIGKILL ends as soon
// as the kernel gets to it, and a zombie waiting for its parent to reap it does not count. Reads
// /proc.
bool still_running(const std::string& pid);

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_ENGINE_WORD_ROUTE_FIXTURE_H_
