// A path's folder, name and extension, as the copy's path and the kind of a file are read from it.
#ifndef TRELVO_ENGINE_SPLIT_PATH_H_
#define TRELVO_ENGINE_SPLIT_PATH_H_

#include <string_view>

namespace trelvo {

struct SplitPath {
  std::string_view folder;  // empty when the path has no separator
  std::string_view name;    // the base name without its extension
  std::string_view ext;     // with its dot; empty when there is none
  bool has_folder;
};

// Splits at the last folder separator (a slash, and on Windows a backslash too) and the last dot
// of the name that has something other than dots before it.
SplitPath split_path(std::string_view path);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_SPLIT_PATH_H_
