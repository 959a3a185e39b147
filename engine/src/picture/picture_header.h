// What a JPEG or PNG picture declares in its header, read without decoding anything, for
// estimating what re-encoding it will hold in memory.
#ifndef TRELVO_ENGINE_PICTURE_HEADER_H_
#define TRELVO_ENGINE_PICTURE_HEADER_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "picture/picture.h"

namespace trelvo {

// The bytes that decoding, fitting into `max_size` (0: no limit) and encoding the picture may
// hold at once, from its header, a JPEG decoded under `scaling`; nothing when the bytes are no
// JPEG or PNG or the header cannot be found.
std::optional<std::uint64_t> reencoding_bytes_estimate(
    std::string_view bytes, int max_size, DctScaling scaling = DctScaling::kTwiceFitted);
// The same from the first bytes of a picture alone, decoded as picture files are; nothing unless
// they hold all that the estimate reads (for JPEG, up to the first scan header).
std::optional<std::uint64_t> reencoding_bytes_estimate_from_head(std::string_view head,
                                                                 int max_size);

// The size a JPEG 2000 codestream declares in its SIZ marker, found among the first bytes of a
// JP2 file or a bare codestream.
struct JpxSize {
  std::uint64_t width;
  std::uint64_t height;
  std::uint64_t components;
};
std::optional<JpxSize> jpx_size(std::string_view bytes);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PICTURE_HEADER_H_
