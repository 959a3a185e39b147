// The size each image of a PDF is drawn at, read from the content streams of its pages and of the
// forms, tiling patterns, soft masks' groups and annotation appearances they draw.
#ifndef TRELVO_ENGINE_IMAGE_PLACEMENTS_H_
#define TRELVO_ENGINE_IMAGE_PLACEMENTS_H_

#include <unordered_map>

#include "pdf/mupdf_call.h"
#include "picture/shown_size.h"

namespace trelvo {

// Image object numbers of the images that the pages draw, each with its largest placement, for
// those whose every use is known: an image also named by a Type 3 glyph, by a pattern or soft
// mask that no content stream uses, or by a content stream that cannot be followed, or serving
// as another image's mask, is left out.
std::unordered_map<int, ShownSize> shown_image_sizes(fz_context* ctx, pdf_document* doc);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_IMAGE_PLACEMENTS_H_
