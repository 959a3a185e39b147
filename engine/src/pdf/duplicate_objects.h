// Objects that a PDF holds more than once (a font, an ICC profile, an image or a form that each
// merged document brought along) kept once, in time linear in the file.
#ifndef TRELVO_ENGINE_DUPLICATE_OBJECTS_H_
#define TRELVO_ENGINE_DUPLICATE_OBJECTS_H_

#include "pdf/mupdf_call.h"

namespace trelvo {

// Objects with the same value, streams with the same dictionary (but for /Length) and the same
// stored bytes, are found by a hash of these and compared in full; every reference to a later
// one is pointed at the first one, and again while that makes further objects equal (a page's
// resources naming two fonts that were one). Objects whose identity matters (page tree nodes,
// annotations, form fields, structure elements, optional content groups) stay apart. The
// duplicates are left unreferenced, for garbage collection. Returns how many objects it merged.
int merge_duplicate_objects(fz_context* ctx, pdf_document* doc);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_DUPLICATE_OBJECTS_H_
