// PDF files: re-encodes every distinct image object as JPEG and rewrites the document.
#ifndef TRELVO_ENGINE_PDF_ROUTE_H_
#define TRELVO_ENGINE_PDF_ROUTE_H_

#include "route_request.h"

namespace trelvo {

// The document is rewritten whole; `request.threads` is how many threads the file may use.
void compress_pdf(const RouteRequest& request);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PDF_ROUTE_H_
