/*
 * Takes a path apart into folder, name and extension, then builds from those parts the path of the
 * copy and the key for looking up the file's kind. Both uses go through split_path, so they agree
 * on what the extension is, and both lower its ASCII letters first.
 */
#include "output_path.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "trelvo/engine/compress.h"
#include "trelvo/engine/kinds.h"

namespace trelvo {
namespace {

constexpr char PATH_SEPARATOR = static_cast<char>(std::filesystem::path::preferred_separator);
// Outside Windows a backslash is an ordinary character of a file name: splitting "a\b.jpg" there
// would write its copy into the folder "a", over a file of the user's.
constexpr std::string_view FOLDER_SEPARATORS = PATH_SEPARATOR == '\\' ? "/\\" : "/";

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return out;
}

}  // namespace

SplitPath split_path(std::string_view path) {
  SplitPath out{};
  const std::size_t slash = path.find_last_of(FOLDER_SEPARATORS);
  out.has_folder = slash != std::string_view::npos;
  const std::string_view base = out.has_folder ? path.substr(slash + 1) : path;
  out.folder = out.has_folder ? path.substr(0, slash) : std::string_view();
  // The last dot starts the extension unless nothing but dots stands before it: "a.tar.gz" gives
  // "a.tar" and ".gz", while ".jpg" stays whole as the name.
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

std::string lower_extension(std::string_view path) { return to_lower_ascii(split_path(path).ext); }

std::string output_path_for(std::string_view input_file) {
  const SplitPath parts = split_path(input_file);
  std::string base =
      std::string(parts.name) + std::string(OUTPUT_SUFFIX) + to_lower_ascii(parts.ext);
  // has_folder is asked, not whether folder is empty: "/a.jpg" has an empty folder, and without
  // its separator the copy would land in the working directory.
  if (!parts.has_folder) return base;
  return std::string(parts.folder) + PATH_SEPARATOR + base;
}

const FileKind* kind_of_path(std::string_view path) {
  return kind_for_extension(lower_extension(path));
}

}  // namespace trelvo
