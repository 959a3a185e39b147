// Inline images (BI ... ID ... EI inside a page's content stream) of more than a few kilobytes
// made into image objects, drawn where they stood, so that the route's pipeline, its check and
// its fitting reach them as they reach every other image.
#ifndef TRELVO_ENGINE_INLINE_IMAGES_H_
#define TRELVO_ENGINE_INLINE_IMAGES_H_

#include <string>

#include "pdf/mupdf_call.h"
#include "trelvo/engine/result.h"

namespace trelvo {

// Each inline image of a page whose stored data hold at least MIN_INLINE_IMAGE_BYTES becomes an
// image object under a new name in the page's resources, and its place in the content stream
// draws that name. Image masks, which paint with the colour of the moment, stay inline, as do
// the images of a content stream that several pages share and of a stream that cannot be read
// through. One line says how many became objects, when any did.
void inline_images_to_objects(fz_context* ctx, pdf_document* doc, const LogCallback& say);

inline constexpr long long MIN_INLINE_IMAGE_BYTES = 8 << 10;

}  // namespace trelvo

#endif  // TRELVO_ENGINE_INLINE_IMAGES_H_
