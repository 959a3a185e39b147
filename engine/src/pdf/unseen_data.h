// What no viewer or printer shows of a PDF: an authoring program's private data (/PieceInfo on
// pages and forms, which only that program reads back to edit the file) and page thumbnails
// (/Thumb, which viewers draw from the page itself). Output intents, metadata, structure and
// everything else stay.
#ifndef TRELVO_ENGINE_UNSEEN_DATA_H_
#define TRELVO_ENGINE_UNSEEN_DATA_H_

#include <cstdint>

#include "pdf/mupdf_call.h"

namespace trelvo {

struct UnseenData {
  int thumbnails = 0;       // pages whose thumbnail went
  int private_data = 0;     // pages and forms whose /PieceInfo went
  std::uint64_t bytes = 0;  // stored bytes of the streams these held, each stream once
};

// Removes them from every page and form of the document.
UnseenData remove_unseen_data(fz_context* ctx, pdf_document* doc);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_UNSEEN_DATA_H_
