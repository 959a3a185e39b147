// Whether a PDF's copy has every page of its input, each looking the same.
#ifndef TRELVO_ENGINE_COPY_CHECK_H_
#define TRELVO_ENGINE_COPY_CHECK_H_

#include <string>

#include "pdf/document_io.h"
#include "pdf/input_renders.h"
#include "pdf/mupdf_call.h"
#include "trelvo/engine/result.h"

namespace trelvo {

// The pages of the input as a reader shows them: the file itself as MuPDF reads it, or else the
// rebuild the route read. Opened anew, since the route's own document holds the new pictures.
OpenDocument reference_document(fz_context* ctx, const Input& input, const ReadSource& input_file);

// The copy must have the pages of its input, by MuPDF's count and by qpdf's, and each page must
// look like the same page of the input. Both are read in contexts of their own, whose
// allocations count against the budget of `context`. The input's pages are rendered through
// `kept` when given; with more than one of `threads`, the copy's pages are rendered on as many
// threads of their own first (see RendersAhead).
void check_copy(MupdfContext& context, const std::string& copy, const Input& input,
                const ReadSource& input_file, int qpdf_copy_pages, const LogCallback& say,
                InputRenders* kept, int threads);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_COPY_CHECK_H_
