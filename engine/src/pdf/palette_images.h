// Images in an Indexed colour space that use few colours (diagrams, charts, logos): a JPEG would
// blur their edges and lose their palette, so they keep it, re-packed without loss where that is
// smaller than what is stored.
#ifndef TRELVO_ENGINE_PALETTE_IMAGES_H_
#define TRELVO_ENGINE_PALETTE_IMAGES_H_

#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/mupdf_call.h"
#include "picture/shown_size.h"
#include "trelvo/engine/result.h"
#include "trelvo/engine/settings.h"

namespace trelvo {

// Of `xrefs`, those left to re-encode as pictures, in their order. A palette image of 2 to 8 bits
// that uses at most 16 colours, and whose size the limit and its shown size (`shown`, at
// settings.fit_dpi) leave as it is, keeps its palette and pixels: its indices are packed in as
// few bits as the largest needs and deflated, and put in place of the stored data where that is
// smaller and decodes to the same indices. One that uses more colours or that fitting makes
// smaller, or that is not plainly stored (a decode array, damaged data), is left to be
// re-encoded. One line says how many kept their palette and what re-packing saved.
std::vector<int> repack_palette_images(MupdfContext& context, pdf_document* doc,
                                       const std::vector<int>& xrefs,
                                       const CompressSettings& settings,
                                       const std::unordered_map<int, ShownSize>& shown,
                                       const LogCallback& say);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PALETTE_IMAGES_H_
