/*
 * Draws one page of a PDF into packed RGB bytes and reports the page count with it. The page's
 * bounds and the request give a scale, MuPDF renders at that scale, and the samples are copied row
 * by row into the result. MuPDF failures leave as a plain runtime_error.
 */
#include "pdf/page_preview.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "pdf/document_io.h"
#include "pdf/mupdf_call.h"

namespace trelvo {
namespace {

using PageRef = MupdfRef<fz_page, fz_drop_page>;

}  // namespace

Preview page_preview(const ReadSource& file, const PreviewAsk& ask) {
  // Declared outside the try block so that the document, page and pixmap owners inside it release
  // their references while the context still exists.
  MupdfContext context;
  fz_context* const ctx = context.get();
  Preview out;
  try {
    OpenDocument open = open_document(ctx, file);
    out.count = static_cast<std::size_t>(std::max(open.pages, 0));
    if (ask.index >= out.count) {
      throw std::runtime_error(out.count == 0
                                   ? "The PDF has no pages"
                                   : "The PDF has no page " + std::to_string(ask.index + 1));
    }
    // The cast cannot overflow: the index is below a count that came from an int.
    const int number = static_cast<int>(ask.index);
    PageRef page(ctx, mupdf_call(ctx, [&](fz_context* c) {
                   return fz_load_page(c, &open.doc.get()->super, number);
                 }));
    const fz_rect box =
        mupdf_call(ctx, [&](fz_context* c) { return fz_bound_page(c, page.get()); });
    const float width = box.x1 - box.x0;
    const float height = box.y1 - box.y0;
    // Written as a negation so that a NaN side is refused too.
    if (!(width > 0 && height > 0)) throw std::runtime_error("The page has no size to draw");
    float sx = PREVIEW_PAGE_DPI / 72.0f;
    float sy = sx;
    if (ask.width > 0 && ask.height > 0) {
      // The axes scale separately, so proportions may change: a 600 x 1200 page asked for at 300 x
      // 600 gets 0.5 twice, at 300 x 300 it gets 0.5 and 0.25.
      sx = static_cast<float>(ask.width) / width;
      sy = static_cast<float>(ask.height) / height;
    } else if (std::max(width, height) * sx > PREVIEW_MOST_SIDE) {
      sx = sy = PREVIEW_MOST_SIDE / std::max(width, height);
    }
    const fz_matrix ctm = fz_scale(sx, sy);
    PixmapRef pix(ctx, mupdf_call(ctx, [&](fz_context* c) {
                    return fz_new_pixmap_from_page(c, page.get(), ctm, fz_device_rgb(c), 0);
                  }));
    const int w = fz_pixmap_width(ctx, pix.get());
    const int h = fz_pixmap_height(ctx, pix.get());
    const int stride = fz_pixmap_stride(ctx, pix.get());
    const unsigned char* samples = fz_pixmap_samples(ctx, pix.get());
    // The box's fractions may round to a pixel more or less than asked for: the last row and
    // column repeat, or go.
    out.pixels.width = ask.width > 0 ? ask.width : w;
    out.pixels.height = ask.height > 0 ? ask.height : h;
    out.pixels.rgb.resize(static_cast<std::size_t>(out.pixels.width) * out.pixels.height * 3);
    unsigned char* to = out.pixels.rgb.data();
    for (int y = 0; y < out.pixels.height; ++y) {
      // With 200 rows asked for and 199 drawn, row 199 reads row 198 again.
      const unsigned char* line = samples + static_cast<std::size_t>(std::min(y, h - 1)) * stride;
      for (int x = 0; x < out.pixels.width; ++x) {
        const unsigned char* pixel = line + static_cast<std::size_t>(std::min(x, w - 1)) * 3;
        *to++ = pixel[0];
        *to++ = pixel[1];
        *to++ = pixel[2];
      }
    }
  } catch (const MupdfError& e) {
    throw std::runtime_error(std::string("MuPDF cannot draw this PDF: ") + e.what());
  }
  return out;
}

}  // namespace trelvo
