/*
 * Lets libvips work on a MuPDF pixmap's own memory: the layout is read first, and then settles how
 * the samples are wrapped and whether alpha must be divided out of the colours.
 */
#include "pdf/pixmap_samples.h"

#include <cstddef>

#include "picture/vips_call.h"

namespace trelvo {

using vips::VImage;

PixmapLayout layout_of(fz_context* ctx, fz_pixmap* pix) {
  return mupdf_call(ctx, [&](fz_context* c) {
    fz_colorspace* cs = fz_pixmap_colorspace(c, pix);
    const enum fz_colorspace_type type = cs ? fz_colorspace_type(c, cs) : FZ_COLORSPACE_NONE;
    const int components = fz_pixmap_colorants(c, pix);
    const bool device = (type == FZ_COLORSPACE_GRAY && components == 1) ||
                        (type == FZ_COLORSPACE_RGB && components == 3) ||
                        (type == FZ_COLORSPACE_CMYK && components == 4);
    // Spot channels count as components but not as colorants: CMYK with one spot has 5 against 4,
    // so it is not reported as device.
    const bool layout_ok = fz_pixmap_components(c, pix) == components + fz_pixmap_alpha(c, pix);
    return PixmapLayout{fz_pixmap_width(c, pix), fz_pixmap_height(c, pix), components,
                        fz_pixmap_alpha(c, pix), fz_pixmap_stride(c, pix), cs != nullptr,
                        device && layout_ok};
  });
}

VImage wrap_samples(fz_context* ctx, fz_pixmap* pix, const PixmapLayout& layout) {
  const int bands = layout.components + layout.alpha;
  // libvips reads the memory as rows without padding, so 10 RGB pixels with alpha must span
  // exactly 40 bytes.
  if (layout.stride != layout.width * bands) throw ImageError("unexpected sample layout");
  unsigned char* samples = fz_pixmap_samples(ctx, pix);
  return VImage::new_from_memory(samples, static_cast<std::size_t>(layout.stride) * layout.height,
                                 layout.width, layout.height, bands, VIPS_FORMAT_UCHAR);
}

VImage colour_bands(const VImage& samples, const PixmapLayout& layout) {
  if (layout.alpha == 0) return samples;
  // Unpremultiplying yields floating-point bands, hence the cast: 64 under alpha 128 becomes about
  // 127.
  return samples.unpremultiply()
      .extract_band(0, VImage::option()->set("n", layout.components))
      .cast(VIPS_FORMAT_UCHAR);
}

}  // namespace trelvo
