// Where a file's copy goes and what kind of file a path names, read from the path's text alone.
//
// Paths are UTF-8 text.
#ifndef TRELVO_ENGINE_PATHS_H_
#define TRELVO_ENGINE_PATHS_H_

#include <string>
#include <string_view>

#include "trelvo/engine/kinds.h"

namespace trelvo {

inline constexpr std::string_view OUTPUT_SUFFIX = "_compressed";

// The extension of the path's last component, lower-cased, dot included: empty when the
// component has no dot or only dots before its last one (".pdf", "..png").
std::string lower_extension(std::string_view path);

// The copy's path: the input's folder, its name without the extension, OUTPUT_SUFFIX, then the
// lower-cased extension. A slash separates folders, and on Windows a backslash too.
std::string output_path_for(std::string_view input_file);

// The row of the path's extension in any letter case, or nullptr.
const FileKind* kind_of_path(std::string_view path);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PATHS_H_
