// Legacy Word documents (.doc): converted to .docx by Word (or LibreOffice where there is no
// Word), compressed as a package, and saved back to the Word 97–2003 format by the same instance,
// which then reads the copy back so that a copy that lost content is refused.
#ifndef TRELVO_ENGINE_WORD_DOC_H_
#define TRELVO_ENGINE_WORD_DOC_H_

#include <string>

#include "trelvo/engine/result.h"

namespace trelvo {

// Writes the compressed document at `output_file`, replacing any file there, or throws.
// `threads` is how many threads the file may use for its pictures.
void compress_doc_via_word(const std::string& input_file, const std::string& output_file,
                           int quality, int max_size, const LogCallback& log, int threads = 1);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_WORD_DOC_H_
