// What a JPEG or PNG picture declares in its header, read without decoding anything, for
// estimating what re-encoding it will hold in memory.
#ifndef TRELVO_ENGINE_PICTURE_HEADER_H_
#define TRELVO_ENGINE_PICTURE_HEADER_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace trelvo {

// The bytes that decoding, fitting into `max_size` (0: no limit) and encoding the picture may
// hold at once, from its header; nothing when the bytes are no JPEG or PNG or the header cannot
// be found.
std::optional<std::uint64_t> reencoding_bytes_estimate(std::string_view bytes, int max_size);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PICTURE_HEADER_H_
