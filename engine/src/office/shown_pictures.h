// The size each picture of an Office Open XML package is shown at, read from the parts that show
// it through their relationships.
#ifndef TRELVO_ENGINE_SHOWN_PICTURES_H_
#define TRELVO_ENGINE_SHOWN_PICTURES_H_

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "office/zip_archive.h"
#include "picture/shown_size.h"

namespace trelvo {

// Of the entries named in `pictures`, those shown somewhere and everywhere at a size that can be
// told, each with its largest use. A picture named by a part that cannot be read, or used where
// its size is not known, is left out. Call while no entry of the reader is open.
std::unordered_map<std::string, ShownSize> shown_picture_sizes(
    ZipReader& reader, const std::unordered_set<std::string>& pictures);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_SHOWN_PICTURES_H_
