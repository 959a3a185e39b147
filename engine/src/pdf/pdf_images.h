// PDF files: re-encodes every distinct image object as JPEG and rewrites the document.
#ifndef TRELVO_ENGINE_PDF_IMAGES_H_
#define TRELVO_ENGINE_PDF_IMAGES_H_

#include <string>

#include "trelvo/engine/result.h"

namespace trelvo {

// Writes the rewritten document at `output_file`, replacing any file there, or throws. `threads`
// is how many threads the file may use.
void compress_pdf_images(const std::string& input_file, const std::string& output_file, int quality,
                         int max_size, const LogCallback& log, int threads = 1);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PDF_IMAGES_H_
