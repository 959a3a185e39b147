// Deflate at libdeflate's strongest level, for the parts of a package that are not pictures.
#ifndef TRELVO_ENGINE_STRONGEST_DEFLATE_H_
#define TRELVO_ENGINE_STRONGEST_DEFLATE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trelvo {

// `data` as raw Deflate at level 12, when that is shorter than `than` bytes.
std::optional<std::string> strongest_deflate(std::string_view data, std::uint64_t than);

std::uint32_t crc32_of(std::string_view data);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_STRONGEST_DEFLATE_H_
