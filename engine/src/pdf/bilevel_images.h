// Images of one bit per component (scans stored as JBIG2, CCITT or 1-bit Flate): a JPEG would
// blur their edges and be larger, so they stay bilevel, re-packed as CCITT G4 where that is
// smaller than what is stored.
#ifndef TRELVO_ENGINE_BILEVEL_IMAGES_H_
#define TRELVO_ENGINE_BILEVEL_IMAGES_H_

#include <string>
#include <vector>

#include "pdf/mupdf_call.h"
#include "trelvo/engine/result.h"

namespace trelvo {

// Of `xrefs`, those that are not bilevel, in their order. Each bilevel one keeps its pixel size,
// also where the size limit or its shown size would fit it smaller: thresholding a resampled
// scan breaks thin strokes, and at its own size a bilevel image is already a few bytes an inch.
// A one-component image whose G4 data come out smaller, and decode to the same samples, is
// re-packed; one whose data MuPDF cannot decode is said to be skipped; all stay bilevel, as
// stored where not re-packed, and one line says how many and what re-packing saved.
std::vector<int> repack_bilevel_images(MupdfContext& context, pdf_document* doc,
                                       const std::vector<int>& xrefs, const LogCallback& say);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_BILEVEL_IMAGES_H_
