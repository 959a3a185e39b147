// The size a JPEG or PNG picture declares in its header, read without decoding anything, for
// estimating what decoding it will hold in memory.
#ifndef TRELVO_ENGINE_PICTURE_HEADER_H_
#define TRELVO_ENGINE_PICTURE_HEADER_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace trelvo {

// Width times height from a JPEG frame header or a PNG IHDR chunk; nothing when the bytes are
// neither or the header cannot be found.
std::optional<std::uint64_t> declared_pixel_count(std::string_view bytes);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PICTURE_HEADER_H_
