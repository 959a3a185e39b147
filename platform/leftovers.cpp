/*
 * Walks a folder without descending into it, picks entries by name, and hands each match with its
 * status to a callback that checks the type before deleting. Both public functions share this walk
 * and differ in folder, name pattern and accepted type. An error ends the walk or passes over the
 * entry, and none is reported.
 */
#include "platform/leftovers.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/file_io.h"
#include "platform/tagged_names.h"

namespace trelvo {
namespace {

namespace fs = std::filesystem;

// Calls `remove` for each entry of `folder` whose name an ended process left; `remove` sees
// the entry's own status, a link not followed.
template <typename Remove>
void for_dead_entries(const fs::path& folder, std::string_view prefix, std::string_view suffix,
                      Remove remove) {
  std::error_code ec;
  // increment(ec) reports a failed step through `ec` instead of throwing, and the loop then stops.
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = utf8_of(it->path().filename());
    if (!left_by_ended_process(name, prefix, suffix)) continue;
    std::error_code status_ec;
    const fs::file_status status = it->symlink_status(status_ec);
    if (!status_ec) remove(it->path(), status);
  }
}

}  // namespace

void remove_dead_temporary_files(const std::string& folder) {
  for_dead_entries(fs_path(folder), TEMPORARY_FILE_PREFIX, TEMPORARY_FILE_SUFFIX,
                   [](const fs::path& path, const fs::file_status& status) {
                     std::error_code ec;
                     if (fs::is_regular_file(status)) fs::remove(path, ec);
                   });
}

void remove_dead_conversion_folders() {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return;
  for (const std::string_view prefix : {CONVERSION_FOLDER_PREFIX, WORKER_FOLDER_PREFIX}) {
    // The status is the entry's own, so a link to a folder is no directory here and stays.
    for_dead_entries(temp, prefix, "", [](const fs::path& path, const fs::file_status& status) {
      std::error_code remove_ec;
      if (fs::is_directory(status)) fs::remove_all(path, remove_ec);
    });
  }
}

}  // namespace trelvo
