// A strict reading of a BMP file before ImageMagick decodes it: the headers, every palette index
// of an uncompressed palette picture, and the whole RLE stream of an RLE4 or RLE8 one. ImageMagick
// paints indices past the palette with whatever it finds and leaves rows an RLE stream does not
// reach as they were; this check refuses such files instead.
#ifndef TRELVO_ENGINE_BMP_CHECK_H_
#define TRELVO_ENGINE_BMP_CHECK_H_

#include <string_view>

namespace trelvo {

struct BmpFacts {
  int bits_per_pixel;
  bool palette;  // 1, 2, 4 or 8 bits per pixel through a colour table
};

// Throws ImageError "damaged BMP data (...)" naming what is wrong.
BmpFacts check_bmp_data(std::string_view bytes);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_BMP_CHECK_H_
