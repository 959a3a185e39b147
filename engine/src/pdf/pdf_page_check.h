// The last look at a PDF copy before it lands: every page of the copy rendered small by MuPDF and
// compared with the same page of the input, so that a copy showing other pages than its input
// (another revision of a damaged file, lost content, blank pages) is never kept.
#ifndef TRELVO_ENGINE_PDF_PAGE_CHECK_H_
#define TRELVO_ENGINE_PDF_PAGE_CHECK_H_

#include <string>

#include "pdf/input_renders.h"
#include "pdf/mupdf_call.h"
#include "pdf/page_render.h"
#include "trelvo/engine/result.h"

namespace trelvo {

// A page whose drawing holds more path segments than this is not rendered: MuPDF's
// rasteriser takes time that grows faster than the segments (50,000 long random strokes take
// 6.5 s at 96 pixels, 100,000 take 21 s; a million short ones 2.9 s).
constexpr long MAX_CHECKED_SEGMENTS = 50000;

// Page `number` (from 0) of `doc` rendered small as the check compares it. Runs on the thread that
// uses `context`.
PageRender render_page(MupdfContext& context, pdf_document* doc, int number);

// Throws std::runtime_error with a message for the user when a page of `copy` cannot be shown
// where the same page of `input` can, or looks different from it beyond what re-encoding its
// pictures explains. Pages beyond the end of either document are not compared (MuPDF may count
// the pages of a damaged input from a wrong /Count, or short). A page that MuPDF cannot show
// cleanly in the input is not judged; pages too complex to render within the check's budget are
// not compared, and `say` reports them. Each document is read through its own context, which
// holds no other document (see check_copy). With `kept`, the input's pages are rendered through it,
// so that a later pass over the same input renders them no more; with `copy_kept`, the copy's
// pages are taken from there where it holds them.
void check_pages(MupdfContext& input_context, pdf_document* input, MupdfContext& copy_context,
                 pdf_document* copy, const LogCallback& say, InputRenders* kept,
                 InputRenders* copy_kept = nullptr);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PDF_PAGE_CHECK_H_
