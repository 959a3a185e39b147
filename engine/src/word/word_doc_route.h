// The .doc route over any Word automation, so that it can be driven without a real Word.
#ifndef TRELVO_ENGINE_WORD_DOC_ROUTE_H_
#define TRELVO_ENGINE_WORD_DOC_ROUTE_H_

#include <string>

#include "trelvo/engine/result.h"
#include "word/word_automation.h"

namespace trelvo {

// compress_doc_via_word with `automation` in place of this platform's.
void compress_doc_via_word(WordAutomation& automation, const std::string& input_file,
                           const std::string& output_file, int quality, int max_size,
                           const LogCallback& log, int threads = 1);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_WORD_DOC_ROUTE_H_
