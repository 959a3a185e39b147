// Legacy Word documents (.doc): converted to .docx by Word (or LibreOffice where there is no
// Word), compressed as a package, and saved back to the Word 97–2003 format by the same instance,
// which then reads the copy back so that a copy that lost content is refused.
#ifndef TRELVO_ENGINE_WORD_DOC_H_
#define TRELVO_ENGINE_WORD_DOC_H_

#include "route_request.h"

namespace trelvo {

// Writes the copy of the .doc as RouteRequest says.
void compress_doc_via_word(const RouteRequest& request);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_WORD_DOC_H_
