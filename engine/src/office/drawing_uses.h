// Where one part of an Office Open XML package shows pictures, and at what size: DrawingML
// pictures and picture fills of slides, layouts, masters, notes, Word's body, headers and
// footers (with their VML fallbacks), Excel's and charts' drawings and SmartArt's drawings.
#ifndef TRELVO_ENGINE_DRAWING_USES_H_
#define TRELVO_ENGINE_DRAWING_USES_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "picture/shown_size.h"

namespace trelvo {

struct PartUses {
  // Relationship ids shown at a size that can be told, with their largest use.
  std::unordered_map<std::string, ShownSize> shown;
  // Relationship ids named anywhere else (a background, a tiled fill, a shape without its own
  // size, a chart's fill, a cropped or grouped VML shape): the size they are shown at is not
  // known.
  std::unordered_set<std::string> unknown;
};

// The uses in `xml` of the relationships `ids`. Throws XmlError for a part that cannot be read.
PartUses drawing_uses(std::string_view xml, const std::unordered_set<std::string>& ids);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_DRAWING_USES_H_
