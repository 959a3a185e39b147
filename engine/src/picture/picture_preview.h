// A decoded picture as a person sees it, in 8-bit sRGB pixels for a preview.
#ifndef TRELVO_ENGINE_PICTURE_PREVIEW_H_
#define TRELVO_ENGINE_PICTURE_PREVIEW_H_

#include "picture/picture.h"
#include "trelvo/engine/drawing.h"

namespace trelvo {

// The picture turned upright, in sRGB without its alpha, at `width` x `height` or, with 0 x 0,
// at its own size fitted to PREVIEW_MOST_SIDE; the count and part are left to the caller.
// Damaged data fail as the encoders fail on them.
Preview picture_preview(const Picture& picture, int width, int height);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PICTURE_PREVIEW_H_
