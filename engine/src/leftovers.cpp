/*
 * Clears dead temporary files from the folders where the outputs of the given inputs would go,
 * each folder path once, then clears the dead conversion folders.
 */
#include "trelvo/engine/leftovers.h"

#include <exception>
#include <filesystem>
#include <set>

#include "platform/file_io.h"
#include "platform/leftovers.h"
#include "trelvo/engine/paths.h"

namespace trelvo {

namespace fs = std::filesystem;

void remove_dead_leftovers_for(const std::vector<std::string>& input_files) {
  std::set<fs::path> folders;
  for (const std::string& input : input_files) {
    try {
      const fs::path folder = fs_path(output_path_for(input)).parent_path();
      // A bare output name such as a.pdf has an empty parent path, which here means the current
      // folder.
      folders.insert(folder.empty() ? fs::path(".") : folder);
    } catch (const std::exception&) {
      // A path that cannot even be converted has no folder to clear.
    }
  }
  for (const fs::path& folder : folders) remove_dead_temporary_files(utf8_of(folder));
  remove_dead_conversion_folders();
}

}  // namespace trelvo
