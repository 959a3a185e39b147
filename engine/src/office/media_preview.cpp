/*
 * Draws one picture of an Office package for a preview. The entries under the kind's media prefix
 * are filtered by extension and ordered by uncompressed size, then one is chosen by name or by
 * position, read into memory and handed to the picture decoder. The result also carries the number
 * of pictures and the chosen entry's name, so a caller that asked by position learns which part it
 * got.
 */
#include "office/media_preview.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "office/zip_archive.h"
#include "picture/picture.h"
#include "picture/picture_preview.h"

namespace trelvo {
namespace {

// A picture of the package is read whole before it is decoded.
constexpr std::uint64_t MOST_PICTURE_BYTES = 256ull << 20;

bool is_picture_name(const std::string& name, std::string_view prefix) {
  // The prefix is compared with its letter case, and a name equal to the prefix, such as the
  // folder's own entry, does not count.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  const FileKind* kind = kind_for_extension(ext);
  return kind != nullptr && kind->route == Route::kPicture;
}

}  // namespace

Preview media_preview(const ReadSource& file, const FileKind& kind, const PreviewAsk& ask) {
  ZipReader zip(file);
  const std::vector<ZipEntryHeader>& entries = zip.entries();
  std::vector<std::size_t> pictures;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (is_picture_name(entries[i].name, kind.media_prefix)) pictures.push_back(i);
  }
  // Equal sizes keep their archive order, so a position means the same picture on every call:
  // sizes 10, 50, 50 give entries 1, 2, 0.
  std::stable_sort(pictures.begin(), pictures.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].uncompressed_size > entries[b].uncompressed_size;
  });
  // The entry count is no valid index and marks that nothing has been chosen yet. A part name
  // takes precedence over the position.
  std::size_t chosen = entries.size();
  if (!ask.part.empty()) {
    for (const std::size_t i : pictures) {
      if (entries[i].name == ask.part) chosen = i;
    }
    if (chosen == entries.size()) {
      throw std::runtime_error("The package holds no picture " + quoted_entry_name(ask.part));
    }
  } else if (ask.index < pictures.size()) {
    chosen = pictures[ask.index];
  } else {
    // Positions count from 0 but the message counts from 1, so index 3 is reported as picture 4.
    throw std::runtime_error(pictures.empty()
                                 ? "The package holds no pictures"
                                 : "The package has no picture " + std::to_string(ask.index + 1));
  }
  const ZipEntryHeader& entry = entries[chosen];
  if (entry.uncompressed_size > MOST_PICTURE_BYTES) {
    throw std::runtime_error("The picture " + quoted_entry_name(entry.name) +
                             " is too large to show");
  }
  const std::string bytes = zip.open(chosen).read_all();
  Preview out = picture_preview(Picture::open_memory(bytes), ask.width, ask.height);
  out.count = pictures.size();
  out.part = entry.name;
  return out;
}

}  // namespace trelvo
