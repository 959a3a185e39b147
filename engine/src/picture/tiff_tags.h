// What a TIFF file's tags tell beyond its pixels, read without decoding anything.
#ifndef TRELVO_ENGINE_TIFF_TAGS_H_
#define TRELVO_ENGINE_TIFF_TAGS_H_

#include <string_view>

namespace trelvo {

// Whether the tags of any page hold more than how the pixels are stored and shown, the colour
// profile, copyright and artist: a camera's or a program's names, dates, a description, EXIF,
// GPS, XMP, IPTC or Photoshop data, or a thumbnail's directory after the first. A tag that is not
// known to describe the pixels counts, as do directories that cannot be read, and BigTIFF.
bool tiff_holds_private_tags(std::string_view tiff);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_TIFF_TAGS_H_
