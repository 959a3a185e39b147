// The Add Folder scan: the supported files of a folder and of every folder below it.
#ifndef TRELVO_WORKSPACE_FOLDER_SCAN_H_
#define TRELVO_WORKSPACE_FOLDER_SCAN_H_

#include <string>
#include <string_view>
#include <vector>

namespace trelvo {

// Subfolders whose names begin with this are working folders and are never entered.
inline constexpr std::string_view PRUNED_FOLDER_PREFIX = "_tmp_extract_";

// True when a file of this name is taken by the scan: its lower-cased extension is one of
// SUPPORTED_EXTS and its name without the extension does not end with OUTPUT_SUFFIX.
bool is_scanned_file_name(std::string_view name);

// The paths of the taken files, top-down and depth first: a folder's own files before any of
// its subfolders, everything in the order the file system lists it. Each path is its folder's
// path, the platform's separator (unless that path already ends with one) and the name; the
// walk starts from `folder` as given. Symbolic links to folders are not entered, and a folder
// that cannot be listed is passed over with everything below it.
std::vector<std::string> scan_folder(const std::string& folder);

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_FOLDER_SCAN_H_
