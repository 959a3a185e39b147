#include "engine/word_doc.h"

#include <stdexcept>

namespace trelvo {

void _compress_doc_via_word(const std::string&, const std::string&, int, int, const LogCallback&) {
  throw std::runtime_error("Legacy Word documents (.doc) are not handled yet");
}

}  // namespace trelvo
