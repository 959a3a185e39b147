/*
 * Cuts a path to its file name, as a view into the caller's string, and labels its type by known
 * kind or else by extension.
 */
#include "workspace/file_kinds.h"

#include "trelvo/engine/kinds.h"
#include "trelvo/engine/paths.h"

namespace trelvo {

std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string type_label_of(std::string_view path) {
  if (const FileKind* kind = kind_of_path(path)) return std::string(kind->label);
  return lower_extension(path);
}

}  // namespace trelvo
