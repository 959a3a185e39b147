// The one kind of BMP the engine decodes itself: 24 bits per pixel, uncompressed, in sRGB (an
// information header of 40 bytes, or a V4 or V5 header that says sRGB), with every row present.
// ImageMagick reads this kind as well, but through 16-bit samples and several whole copies; all
// other kinds are left to it.
#ifndef TRELVO_ENGINE_BMP_PIXELS_H_
#define TRELVO_ENGINE_BMP_PIXELS_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace trelvo {

struct BmpPixels {
  int width;
  int height;
  double pixels_per_mm_x;  // 0 when the header gives none
  double pixels_per_mm_y;
  std::vector<std::uint8_t> rgb;  // top row first
};

// Told the picture's size before its pixels are allocated; may throw to refuse it.
using BmpSizeCheck = void (*)(std::uint64_t width, std::uint64_t height);

// The pixels of a BMP of that kind; nothing for any other.
std::optional<BmpPixels> plain_bmp_pixels(std::string_view bytes, BmpSizeCheck check_size);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_BMP_PIXELS_H_
