// Legacy Word documents (.doc): converted to .docx by Word (or LibreOffice where there is no
// Word), compressed as a package, and saved back to the Word 97–2003 format by the same instance,
// which then reads the copy back so that a copy that lost content is refused.
#ifndef TRELVO_ENGINE_WORD_ROUTE_H_
#define TRELVO_ENGINE_WORD_ROUTE_H_

#include "route_request.h"
#include "word/word_automation.h"

namespace trelvo {

// Writes the copy of the .doc as RouteRequest says.
void compress_word(const RouteRequest& request);
// The same with `automation` in place of this platform's, so that it can be driven without a
// real Word.
void compress_word(WordAutomation& automation, const RouteRequest& request);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_WORD_ROUTE_H_
