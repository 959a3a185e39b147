// The personal metadata of a PDF taken out before it is saved: who wrote it and with what.
#ifndef TRELVO_ENGINE_PRIVATE_METADATA_H_
#define TRELVO_ENGINE_PRIVATE_METADATA_H_

#include <vector>

#include "pdf/mupdf_call.h"

namespace trelvo {

// The document information keeps only its title, subject, keywords, dates and trapping; the
// document's XMP metadata loses its authors, creating tool, producer, editing history and
// company; the image objects `images` lose their own XMP metadata, which the photo editor that
// made a picture fills with its camera and location, and pages and images lose the private data
// of the programs that edited them (/PieceInfo). Returns whether any of these was there.
bool remove_private_metadata(fz_context* ctx, pdf_document* doc, const std::vector<int>& images);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PRIVATE_METADATA_H_
