// A page of a PDF drawn by MuPDF for a preview.
#ifndef TRELVO_ENGINE_PAGE_PREVIEW_H_
#define TRELVO_ENGINE_PAGE_PREVIEW_H_

#include "platform/file_io.h"
#include "trelvo/engine/drawing.h"

namespace trelvo {

// Page `ask.index` of the PDF, at PREVIEW_PAGE_DPI or at the size asked for; its count of pages
// with it.
Preview page_preview(const ReadSource& file, const PreviewAsk& ask);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PAGE_PREVIEW_H_
