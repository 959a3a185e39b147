/*
 * Derives the copy's path and the file's kind from an input path, with the extension's ASCII
 * letters lowered for both.
 */
#include "trelvo/engine/paths.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "split_path.h"
#include "trelvo/engine/kinds.h"

namespace trelvo {
namespace {

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return out;
}

}  // namespace

std::string lower_extension(std::string_view path) { return to_lower_ascii(split_path(path).ext); }

std::string output_path_for(std::string_view input_file) {
  const SplitPath parts = split_path(input_file);
  // Only the extension changes case; folder and name keep theirs, so "Scan.JPG" becomes "Scan",
  // then OUTPUT_SUFFIX, then ".jpg".
  std::string base =
      std::string(parts.name) + std::string(OUTPUT_SUFFIX) + to_lower_ascii(parts.ext);
  if (!parts.has_folder) return base;
  return std::string(parts.folder) + static_cast<char>(std::filesystem::path::preferred_separator) +
         base;
}

const FileKind* kind_of_path(std::string_view path) {
  return kind_for_extension(lower_extension(path));
}

}  // namespace trelvo
