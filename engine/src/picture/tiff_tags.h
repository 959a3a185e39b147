// What a TIFF file's tags tell beyond its pixels, read without decoding anything, and the
// rights that a copy carries on.
#ifndef TRELVO_ENGINE_TIFF_TAGS_H_
#define TRELVO_ENGINE_TIFF_TAGS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "picture/heif_boxes.h"

namespace trelvo {

// Whether the tags of any page hold more than how the pixels are stored and shown, the colour
// profile, copyright and artist: a camera's or a program's names, dates, a description, EXIF,
// GPS, XMP, IPTC or Photoshop data, or a thumbnail's directory after the first. A tag that is not
// known to describe the pixels counts, as do directories that cannot be read, and BigTIFF.
bool tiff_holds_private_tags(std::string_view tiff);

// A text field of a TIFF directory.
struct TiffText {
  std::uint16_t tag;
  std::string text;  // with its closing NUL, as stored
};

// The artist and the copyright of a TIFF directory.
inline constexpr std::uint16_t TIFF_RIGHTS_TAGS[] = {315, 33432};
// What a camera or a program says of a picture: those two, its description, the camera's make
// and model, the program, the date and the computer.
inline constexpr std::uint16_t TIFF_DESCRIBING_TAGS[] = {270, 271, 272, 305, 306, 315, 316, 33432};
// The same without the program and the computer, which private metadata leave with.
inline constexpr std::uint16_t TIFF_DESCRIBING_PUBLIC_TAGS[] = {270, 271, 272, 306, 315, 33432};

// The fields of `tags` in the first directory of a TIFF file of `size` bytes, read through `read`:
// those that are stored as text. Nothing when the file is not a classic TIFF or its directory
// cannot be read.
std::vector<TiffText> tiff_texts(const ReadAt& read, std::uint64_t size,
                                 std::span<const std::uint16_t> tags);

// A classic TIFF file with `texts` added to its first directory, which moves to the end of the
// file; a tag that the directory holds already keeps its value. Throws ImageError for a file
// whose first directory cannot be read.
std::string with_tiff_texts(std::string tiff, const std::vector<TiffText>& texts);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_TIFF_TAGS_H_
