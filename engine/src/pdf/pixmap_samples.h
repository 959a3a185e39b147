// MuPDF pixmaps' samples seen as libvips images: their layout, the samples, their colours.
#ifndef TRELVO_ENGINE_PIXMAP_SAMPLES_H_
#define TRELVO_ENGINE_PIXMAP_SAMPLES_H_

#include <vips/vips8>

#include "pdf/mupdf_call.h"

namespace trelvo {

struct PixmapLayout {
  int width;
  int height;
  int components;  // colour components, alpha not counted
  int alpha;
  int stride;
  bool colorspace;
  bool device;  // grey, RGB or CMYK samples, which the picture functions take as they are
};

// Throws MupdfError when MuPDF cannot tell the layout.
PixmapLayout layout_of(fz_context* ctx, fz_pixmap* pix);

// The pixmap's samples as an image, without a copy: valid while the pixmap lives.
vips::VImage wrap_samples(fz_context* ctx, fz_pixmap* pix, const PixmapLayout& layout);

// The colour bands of a pixmap's samples. MuPDF keeps colours with alpha premultiplied, which a
// copy without the alpha would show darkened.
vips::VImage colour_bands(const vips::VImage& samples, const PixmapLayout& layout);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PIXMAP_SAMPLES_H_
