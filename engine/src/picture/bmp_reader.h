// The engine's own BMP decoder, for every kind that Windows, OS/2 and camera or scanner programs
// write: 1, 2, 4 and 8 bits through a colour table (uncompressed, RLE4, RLE8), 16 and 32 bits
// with the default layouts or bit fields (alpha included), 24 bits; bottom-up and top-down rows;
// the OS/2 1.x and 2.x headers and the Windows headers up to version 5 with an embedded profile.
// The decoder is strict: an index past the colour table, a run past the picture, data that ends
// early fail as damaged instead of being painted with whatever comes to hand.
#ifndef TRELVO_ENGINE_BMP_READER_H_
#define TRELVO_ENGINE_BMP_READER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trelvo {

struct BmpPicture {
  int width = 0;
  int height = 0;
  // 1 (grey through a table of greys), 3 (RGB) or 4 (RGBA). Pixels that an RLE stream skips
  // have no colour of their own and come out transparent.
  int bands = 3;
  // The colours came from a table and every pixel has one of them.
  bool palette = false;
  double pixels_per_mm_x = 0;  // 0 when the header gives none
  double pixels_per_mm_y = 0;
  std::string profile;                // an embedded ICC profile
  std::vector<std::uint8_t> samples;  // top row first, `bands` bytes a pixel
};

// Told the picture's size before its pixels are allocated; may throw to refuse it.
using BmpSizeCheck = void (*)(std::uint64_t width, std::uint64_t height);

// Throws ImageError: "damaged BMP data (...)" naming what is wrong, or a sentence naming a kind
// of BMP that is not read (a JPEG or PNG stream inside, CMYK, 64 bits per pixel).
BmpPicture read_bmp(std::string_view bytes, BmpSizeCheck check_size);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_BMP_READER_H_
