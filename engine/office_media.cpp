#include "engine/office_media.h"

#include <stdexcept>

namespace trelvo {

void _compress_office_media(const std::string&, const std::string&, const std::string&, int, int,
                            const LogCallback&) {
  throw std::runtime_error("Office documents (.docx, .pptx, .xlsx) are not handled yet");
}

}  // namespace trelvo
