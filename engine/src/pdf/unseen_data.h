// What no viewer or printer shows of a PDF: an authoring program's private data (/PieceInfo on
// pages and forms, which only that program reads back to edit the file) and thumbnails (/Thumb
// of pages, and those of the document's XMP), which viewers draw from the pages themselves.
// Output intents, the other metadata, structure and everything else stay.
#ifndef TRELVO_ENGINE_UNSEEN_DATA_H_
#define TRELVO_ENGINE_UNSEEN_DATA_H_

#include <cstdint>
#include <string>

#include "pdf/mupdf_call.h"
#include "trelvo/engine/result.h"

namespace trelvo {

struct UnseenData {
  int thumbnails = 0;       // pages whose thumbnail went
  int private_data = 0;     // pages and forms whose /PieceInfo went
  std::uint64_t bytes = 0;  // stored bytes of the streams these held, each stream once
  std::uint64_t xmp_thumbnail_bytes = 0;  // of the document's XMP text
};

// Removes them from every page and form of the document; one line says how much went, when
// anything did.
UnseenData remove_unseen_data(fz_context* ctx, pdf_document* doc, const LogCallback& say);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_UNSEEN_DATA_H_
