// The pictures of an Office package's media folder drawn for a preview, largest first.
#ifndef TRELVO_ENGINE_MEDIA_PREVIEW_H_
#define TRELVO_ENGINE_MEDIA_PREVIEW_H_

#include "platform/file_io.h"
#include "trelvo/engine/drawing.h"
#include "trelvo/engine/kinds.h"

namespace trelvo {

// The picture `ask.part`, or else the one at `ask.index` among the pictures under the kind's
// media folder from the largest stored picture to the smallest; the count of them with it.
Preview media_preview(const ReadSource& file, const FileKind& kind, const PreviewAsk& ask);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_MEDIA_PREVIEW_H_
