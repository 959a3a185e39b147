// The .doc route over any Word automation, so that it can be driven without a real Word.
#ifndef TRELVO_ENGINE_WORD_DOC_ROUTE_H_
#define TRELVO_ENGINE_WORD_DOC_ROUTE_H_

#include "route_request.h"
#include "word/word_automation.h"

namespace trelvo {

// compress_doc_via_word with `automation` in place of this platform's.
void compress_doc_via_word(WordAutomation& automation, const RouteRequest& request);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_WORD_DOC_ROUTE_H_
