// Office Open XML packages (.docx, .pptx, .xlsx): copies the package entry by entry, re-encoding
// only the PNG and JPEG pictures under the media folder.
#ifndef TRELVO_ENGINE_OFFICE_MEDIA_H_
#define TRELVO_ENGINE_OFFICE_MEDIA_H_

#include <string>

#include "trelvo/engine/result.h"

namespace trelvo {

// `media_prefix` is the media folder with its trailing slash, such as "word/media/". Writes a
// complete package at `output_path`, replacing any file there, or throws. Up to `threads`
// pictures are re-encoded at once; the package and the log come out as with one thread.
void compress_office_media(const std::string& input_path, const std::string& output_path,
                           const std::string& media_prefix, int quality, int max_size,
                           const LogCallback& log, int threads = 1);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_OFFICE_MEDIA_H_
