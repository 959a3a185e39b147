/*
 * Turns a decoded picture into packed 8-bit RGB bytes. Colour, orientation and depth are settled
 * first, so the sizes compared and scaled after that are those of the upright picture.
 */
#include "picture/picture_preview.h"

#include <algorithm>
#include <cstring>

#include "picture/picture_fitting.h"
#include "picture/pixel_steps.h"

namespace trelvo {

Preview picture_preview(const Picture& picture, int width, int height) {
  return on_pixels(picture.format(), [&] {
    vips::VImage image = turned_upright(to_rgb(picture).image());
    image = to_eight_bit(image);
    Preview out;
    if (width <= 0 || height <= 0) {
      // The side is measured after turning, and shrunk_from is set only on this path, so a size
      // given by the caller leaves it at its default.
      const int side = std::max(image.width(), image.height());
      if (side > PREVIEW_MOST_SIDE) out.shrunk_from = side;
      const FitSize fitted = fit_size(image.width(), image.height(), PREVIEW_MOST_SIDE);
      width = fitted.width;
      height = fitted.height;
    }
    if (width != image.width() || height != image.height()) {
      const double h = static_cast<double>(width) / image.width();
      const double v = static_cast<double>(height) / image.height();
      // The two scales are independent, so a size of other proportions stretches the picture: 400
      // x 200 asked for as 100 x 100 gives h 0.25 and v 0.5.
      image = image.resize(h, vips::VImage::option()->set("vscale", v));
      // Rounding of the scales may leave a pixel more or less than asked for.
      image =
          image.embed(0, 0, width, height, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    if (image.bands() != 3) image = image.extract_band(0, vips::VImage::option()->set("n", 3));
    std::size_t size = 0;
    void* memory = image.write_to_memory(&size);
    out.pixels.width = image.width();
    out.pixels.height = image.height();
    out.pixels.rgb.resize(size);
    std::memcpy(out.pixels.rgb.data(), memory, size);
    g_free(memory);
    return out;
  });
}

}  // namespace trelvo
