#include "workspace/file_kinds.h"

#include "trelvo/engine/compress.h"

namespace trelvo {

std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string type_label_of(std::string_view path) {
  const std::string ext = lower_extension(path);
  for (const auto& [known, label] : TYPE_LABELS) {
    if (known == ext) return std::string(label);
  }
  return ext;
}

}  // namespace trelvo
