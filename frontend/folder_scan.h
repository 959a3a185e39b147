// The folder scan: the supported files of a folder and of every folder below it.
#ifndef TRELVO_FRONTEND_FOLDER_SCAN_H_
#define TRELVO_FRONTEND_FOLDER_SCAN_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trelvo {

// Subfolders whose names begin with this are working folders and are never entered.
inline constexpr std::string_view PRUNED_FOLDER_PREFIX = "_tmp_extract_";

// True when a file of this name is taken by the scan: its lower-cased extension is one of
// SUPPORTED_EXTS and its name without the extension does not end with OUTPUT_SUFFIX.
bool is_scanned_file_name(std::string_view name);

// Natural name order, as a person sorts: a run of digits against a run of digits compares by
// its value ("Photo 2" before "Photo 10"), everything else byte by byte after ASCII case folding,
// which for UTF-8 is code-point order. Names that still tie ("a" and "A", "7" and "07") fall back
// to plain byte order, so the order is total and the same on every machine.
bool natural_name_less(std::string_view a, std::string_view b);

// A folder the walk could not list, and the system's reason.
struct UnreadableFolder {
  std::string path;
  std::string reason;

  // "Cannot read folder '{path}': {reason}", the one line the user is shown for it.
  std::string message() const;
};

struct FolderScan {
  std::vector<std::string> files;
  // In walk order, the starting folder included; nothing below them was seen.
  std::vector<UnreadableFolder> unreadable;
  // Files passed over because their kind is not supported (our own "_compressed" copies and
  // anything inside a pruned folder are not counted).
  std::size_t skipped_unsupported = 0;
};

// The taken files, top-down and depth first: a folder's own files before any of its subfolders,
// both in natural name order. Each path is its folder's path, the platform's separator (unless
// that path already ends with one) and the name; the walk starts from `folder` as given.
// Symbolic links to folders are not entered. A folder that cannot be listed to its end (no
// permission, a path too long) gives none of its files and is named in `unreadable`.
FolderScan scan_folder(const std::string& folder);

}  // namespace trelvo

#endif  // TRELVO_FRONTEND_FOLDER_SCAN_H_
