// The top-level boxes of a HEIF file, read without decoding anything.
#ifndef TRELVO_ENGINE_HEIF_BOXES_H_
#define TRELVO_ENGINE_HEIF_BOXES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace trelvo {

// Reads up to `count` bytes from `offset` into `into` and returns how many it read.
using ReadAt = std::function<std::size_t(std::uint64_t offset, char* into, std::size_t count)>;

// Whether a movie box ('moov') is among the top-level boxes of a file of `size` bytes: an image
// sequence, which the HEIF decoder does not read, beside the file's still pictures. A box that
// runs past the end, or one too short for its own header, ends the walk.
bool has_heif_image_sequence(const ReadAt& read, std::uint64_t size);
bool has_heif_image_sequence(std::string_view bytes);

// Whether the file's meta box lists an item that holds metadata: EXIF, XMP or another MIME item,
// or a URI item. Item information of a form that names no item types counts as such an item, as
// do boxes that cannot be read.
bool has_heif_metadata_items(std::string_view bytes);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_HEIF_BOXES_H_
