#include "engine/pdf_images.h"

#include <stdexcept>

namespace trelvo {

void _compress_pdf_images(const std::string&, const std::string&, int, int, const LogCallback&) {
  throw std::runtime_error("PDF files are not handled yet");
}

}  // namespace trelvo
