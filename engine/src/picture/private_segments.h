// Whether a picture's encoded bytes hold metadata beside their pixels and colour profile, read
// from their segments and chunks alone: what decides if stored bytes may stand in a copy from
// which private metadata are to be gone.
#ifndef TRELVO_ENGINE_PRIVATE_SEGMENTS_H_
#define TRELVO_ENGINE_PRIVATE_SEGMENTS_H_

#include <string_view>

namespace trelvo {

// JPEG: any APP segment but JFIF (without a thumbnail extension), the ICC profile and Adobe's
// colour transform, or a comment. PNG: text, EXIF or time chunks. BMP: never. Any other data,
// and data that end before their header does: always, since they are not read here.
bool may_hold_private_metadata(std::string_view encoded);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PRIVATE_SEGMENTS_H_
