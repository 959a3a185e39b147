#include "split_path.h"

#include <filesystem>
#include <string_view>

namespace trelvo {
namespace {

constexpr char PATH_SEPARATOR = static_cast<char>(std::filesystem::path::preferred_separator);
// Outside Windows a backslash is an ordinary character of a file name: splitting "a\b.jpg" there
// would write its copy into the folder "a", over a file of the user's.
constexpr std::string_view FOLDER_SEPARATORS = PATH_SEPARATOR == '\\' ? "/\\" : "/";

}  // namespace

SplitPath split_path(std::string_view path) {
  SplitPath out{};
  const std::size_t slash = path.find_last_of(FOLDER_SEPARATORS);
  out.has_folder = slash != std::string_view::npos;
  const std::string_view base = out.has_folder ? path.substr(slash + 1) : path;
  out.folder = out.has_folder ? path.substr(0, slash) : std::string_view();
  const std::size_t dot = base.rfind('.');
  const bool only_dots_before =
      dot != std::string_view::npos &&
      base.substr(0, dot).find_first_not_of('.') == std::string_view::npos;
  if (dot == std::string_view::npos || only_dots_before) {
    out.name = base;
  } else {
    out.name = base.substr(0, dot);
    out.ext = base.substr(dot);
  }
  return out;
}

}  // namespace trelvo
