// Whether an image's replacement looks like the original: both seen small, in sRGB, as
// MuPDF shows them, and compared. Failures throw ImageError.
#ifndef TRELVO_ENGINE_IMAGE_CHECK_H_
#define TRELVO_ENGINE_IMAGE_CHECK_H_

#include <vector>

#include <vips/vips8>

#include "pdf/mupdf_call.h"
#include "picture/picture.h"
#include "picture/picture_fitting.h"

namespace trelvo {

// The size both views of an image of this size are reduced to: at most 64 pixels a side, and at
// least one.
FitSize check_size(int width, int height);

// A small sRGB view of an image for the check: 8-bit samples, three per pixel, row after row.
// Plain memory, since comparing views this small costs less in a loop than in image pipelines.
using CheckView = std::vector<unsigned char>;

// An image's samples reduced to exactly `size`.
std::vector<unsigned char> reduced_samples(const vips::VImage& image, FitSize size);

// Samples already reduced to exactly `size` in `colorspace`, converted to sRGB with MuPDF's
// colour management.
CheckView srgb_view(fz_context* ctx, fz_colorspace* colorspace,
                    const std::vector<unsigned char>& samples, FitSize size);

// Reduces `pix` to exactly `size` in its own colour space (alpha dropped) and converts the
// reduction to sRGB.
CheckView reduced_srgb(fz_context* ctx, fz_pixmap* pix, FitSize size);

// A grey or RGB picture reduced to exactly `size`, as sRGB.
CheckView reduced_picture(const vips::VImage& picture, FitSize size);

// Reduces `pix` to exactly `size` in its own colour space (alpha dropped), so that its components
// are compared as they are: for samples in spot colours, whose conversion to sRGB MuPDF 1.21 gets
// wrong for some (blank, or as printed with overprint), so that a view in sRGB would tell
// nothing.
CheckView own_space_view(fz_context* ctx, fz_pixmap* pix, FitSize size);

// Decodes the object again as a reader would and compares it with the original: in sRGB, or with
// `own_space`, component by component in its own colour space (see own_space_view).
void check_replacement(fz_context* ctx, pdf_document* doc, pdf_obj* ref, const CheckView& reference,
                       FitSize check, bool own_space);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_IMAGE_CHECK_H_
