// What the .doc route tests share: a temporary directory of the test's own, so that whatever the
// route leaves behind can be seen, and a look at a folder's entries.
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

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_ENGINE_WORD_ROUTE_FIXTURE_H_
