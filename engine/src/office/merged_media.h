// Under --deep, the media parts of an Office Open XML package that no reader needs: those whose
// bytes equal an earlier one's, whose relationships are pointed at that one, and those that no
// relationship names.
#ifndef TRELVO_ENGINE_MERGED_MEDIA_H_
#define TRELVO_ENGINE_MERGED_MEDIA_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "office/zip_archive.h"

namespace trelvo {

struct MediaPlan {
  std::unordered_set<std::string> removed;  // media entries the copy leaves out
  // The relationships parts and [Content_Types].xml that name removed entries: their new text.
  std::unordered_map<std::string, std::string> edited;
  std::size_t merged = 0;        // removed as equal to another
  std::size_t unreferenced = 0;  // removed as named by no relationship
};

// The plan for `pictures`, each a media entry's name with the bytes the copy would hold, in entry
// order: of those with equal bytes the first stays. Empty when a relationships part or the
// content types cannot be read, or two pictures' names differ in letter case alone, since which
// parts the relationships name is then not known. Call while no
// entry of the reader is open.
MediaPlan plan_media(ZipReader& reader,
                     const std::vector<std::pair<std::string, std::string_view>>& pictures);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_MERGED_MEDIA_H_
