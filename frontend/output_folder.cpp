/*
 * Works out where a copy lands under an output folder and creates the folder it needs. Paths are
 * matched by spelling after one shared normalisation, so symbolic links are not resolved.
 */
#include "frontend/output_folder.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/file_io.h"
#include "trelvo/engine/paths.h"

namespace trelvo {

namespace fs = std::filesystem;

fs::path normal_absolute(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(fs_path(path), ec);
  if (ec) absolute = fs_path(path);
  absolute = absolute.lexically_normal();
  // Normalising "/a/photos/" keeps the final slash and so an empty filename; the parent path is
  // then "/a/photos".
  return absolute.has_filename() ? absolute : absolute.parent_path();
}

std::string mirrored_copy_path(const std::string& output_folder, const std::string& given,
                               const std::string& file) {
  const fs::path folder = fs_path(output_folder);
  const fs::path file_path = normal_absolute(file);
  const fs::path top = normal_absolute(given);
  if (file_path == top) {
    return utf8_of(folder / fs_path(output_path_for(utf8_of(file_path.filename()))));
  }
  // The given folder's own name heads the mirror ("/" has none).
  const fs::path below = file_path.lexically_relative(top.parent_path());
  // With `given` "/a/photos" and file "/a/photos/x/b.jpg", `below` is "photos/x/b.jpg".
  return utf8_of(folder / fs_path(output_path_for(utf8_of(below))));
}

std::optional<std::string> make_copy_folder(const std::string& copy_path) {
  const fs::path folder = fs_path(copy_path).parent_path();
  std::error_code ec;
  // create_directories also returns false for a folder that already exists, so only `ec` tells a
  // failure.
  if (folder.empty() || fs::create_directories(folder, ec) || !ec) return std::nullopt;
  return "Cannot create folder '" + utf8_of(folder) + "': " + ec.message();
}

}  // namespace trelvo
