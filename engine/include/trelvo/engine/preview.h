// One page or picture of a file drawn to pixels for a person to look at: a picture file shows
// itself, a PDF its pages, an Office package the pictures of its media folder, largest first.
#ifndef TRELVO_ENGINE_PREVIEW_H_
#define TRELVO_ENGINE_PREVIEW_H_

#include "platform/file_io.h"
#include "trelvo/engine/drawing.h"

namespace trelvo {

// Throws std::runtime_error with one line saying why the file cannot be drawn (damaged, no such
// page, not a kind the engine takes).
Preview draw_preview(const ReadSource& file, const PreviewAsk& ask);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PREVIEW_H_
