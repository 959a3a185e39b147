// The media parts of an Office Open XML package as the copy names them: under --deep, those whose
// bytes equal an earlier one's go, their relationships pointed at that one, as do those that no
// relationship names; under --convert-photos, a PNG photo whose copy is a JPEG takes a JPEG name,
// its content type and every relationship to it following.
#ifndef TRELVO_ENGINE_MERGED_MEDIA_H_
#define TRELVO_ENGINE_MERGED_MEDIA_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "office/zip_archive.h"

namespace trelvo {

// A media entry's name with the bytes the copy would hold; `to_jpeg` when these are a JPEG made
// of the entry's PNG.
struct MediaPicture {
  std::string name;
  std::string_view bytes;
  bool to_jpeg = false;
};

struct MediaPlan {
  std::unordered_set<std::string> removed;  // media entries the copy leaves out
  // The entries that take a JPEG name, by their own name.
  std::unordered_map<std::string, std::string> renamed;
  // The relationships parts and [Content_Types].xml that name removed or renamed entries: their
  // new text.
  std::unordered_map<std::string, std::string> edited;
  std::size_t merged = 0;        // removed as equal to another
  std::size_t unreferenced = 0;  // removed as named by no relationship
};

// The plan for `pictures`, in entry order: with `merge`, of those with equal bytes the first
// stays, and those no relationship names go; every one that stays with `to_jpeg` is renamed.
// Nothing when a relationships part or the content types cannot be read, or two pictures' names
// differ in letter case alone, since which parts the relationships name is then not known. Call
// while no entry of the reader is open.
std::optional<MediaPlan> plan_media(ZipReader& reader, const std::vector<MediaPicture>& pictures,
                                    bool merge);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_MERGED_MEDIA_H_
