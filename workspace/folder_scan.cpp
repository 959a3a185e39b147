/*
 * Walks a folder tree with a stack instead of recursion and collects the paths of files chosen by
 * name alone. list_folder splits one folder into bare file names and full subfolder paths;
 * scan_folder filters the names and stacks the subfolders. Errors while listing come back as a
 * result rather than an exception, so the walk goes on with the next folder.
 */
#include "workspace/folder_scan.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/compress.h"
#include "engine/file_io.h"

namespace trelvo {
namespace {

#ifdef _WIN32
constexpr char PATH_SEPARATOR = '\\';
bool ends_with_separator(std::string_view path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}
#else
constexpr char PATH_SEPARATOR = '/';
bool ends_with_separator(std::string_view path) { return !path.empty() && path.back() == '/'; }
#endif

// The check keeps a root such as / from giving //a.jpg.
std::string joined(const std::string& folder, const std::string& name) {
  return ends_with_separator(folder) ? folder + name : folder + PATH_SEPARATOR + name;
}

struct Listing {
  std::vector<std::string> files;
  std::vector<std::string> subfolders;  // to be entered, in listed order
};

// False when the folder cannot be listed to its end.
bool list_folder(const std::string& folder, Listing& out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(fs_path(folder), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string name = utf8_of(entry.path().filename());
    // Each entry gets its own error code, because a failure in ec would end the loop and fail the
    // whole folder. An entry whose kind cannot be read counts as a file.
    std::error_code kind_ec;
    // A folder reached through a link counts as a folder, but the walk does not follow it.
    if (entry.is_directory(kind_ec)) {
      std::error_code link_ec;
      if (!entry.is_symlink(link_ec) && !name.starts_with(PRUNED_FOLDER_PREFIX)) {
        out.subfolders.push_back(joined(folder, name));
      }
    } else {
      out.files.push_back(name);
    }
  }
  return !ec;
}

}  // namespace

bool is_scanned_file_name(std::string_view name) {
  const std::string ext = lower_extension(name);
  if (std::find(SUPPORTED_EXTS.begin(), SUPPORTED_EXTS.end(), ext) == SUPPORTED_EXTS.end()) {
    return false;
  }
  // Only the length of ext is used, as its lower-cased text may differ from the name's own ending.
  return !name.substr(0, name.size() - ext.size()).ends_with(OUTPUT_SUFFIX);
}

std::vector<std::string> scan_folder(const std::string& folder) {
  std::vector<std::string> taken;
  // Folders still to visit, the next one at the back.
  std::vector<std::string> pending{folder};
  while (!pending.empty()) {
    const std::string current = std::move(pending.back());
    pending.pop_back();
    Listing listing;
    // A listing that breaks off is dropped whole, including the files read before the error.
    if (!list_folder(current, listing)) continue;
    for (const std::string& name : listing.files) {
      if (is_scanned_file_name(name)) taken.push_back(joined(current, name));
    }
    // Pushed in reverse because the back is taken next: subfolders A and B go in as B, A, so A and
    // everything below it come before B.
    pending.insert(pending.end(), std::make_move_iterator(listing.subfolders.rbegin()),
                   std::make_move_iterator(listing.subfolders.rend()));
  }
  return taken;
}

}  // namespace trelvo
