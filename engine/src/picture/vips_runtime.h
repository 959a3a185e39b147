// Process-wide set-up of the image library, done once before its first use.
#ifndef TRELVO_ENGINE_VIPS_RUNTIME_H_
#define TRELVO_ENGINE_VIPS_RUNTIME_H_

namespace trelvo {

// Starts libvips and walls off every loader but the five the engine calls itself, so that no
// content (SVG, PDF, PostScript, ...) can reach another one, and ImageMagick's savers, so that
// none of its code runs. Idempotent and thread-safe; throws std::runtime_error when the library
// cannot start.
void ensure_vips_started();

}  // namespace trelvo

#endif  // TRELVO_ENGINE_VIPS_RUNTIME_H_
