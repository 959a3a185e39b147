// A picture's encoded bytes without the segments and chunks that hold its private metadata, its
// pixels untouched: what stands in for a copy that re-encoding did not make smaller when private
// metadata are to be gone.
#ifndef TRELVO_ENGINE_PRIVATE_SEGMENTS_H_
#define TRELVO_ENGINE_PRIVATE_SEGMENTS_H_

#include <optional>
#include <string>
#include <string_view>

namespace trelvo {

// JPEG: the APP segments but JFIF (without its thumbnail), the ICC profile and Adobe's colour
// transform go, as do comments and whatever follows the end of the image, and the first EXIF
// block is kept cut down to orientation, copyright and artist (see exif_keeping_rights). PNG:
// text and time chunks go, and the EXIF chunk is cut down likewise; nothing after IEND stays.
// WebP: the XMP chunk and chunks that the format does not define go, the EXIF chunk is cut down
// likewise, and VP8X's flags and the RIFF size follow. BMP holds no metadata, and TIFF without
// private tags (see tiff_holds_private_tags) and HEIF without metadata items hold none either:
// they stand whole. The result is never larger than `encoded`; nothing when there is nothing to
// take out. Throws ImageError for other TIFF and HEIF files and any other data, whose metadata are
// not taken out here, and for segments or chunks that cannot be read.
std::optional<std::string> without_private_segments(std::string_view encoded);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PRIVATE_SEGMENTS_H_
