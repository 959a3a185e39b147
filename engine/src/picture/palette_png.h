// The palette half of the PNG rule: a picture reduced to an adaptive palette of at most 256
// colours chosen from the picture itself, written as an 8-bit palette PNG whose rows libdeflate
// packs at level 9. A picture that already holds at most 256 colours keeps exactly those. An RGB
// colour profile is carried byte for byte; no other kind can describe a palette, so callers keep
// grey pictures with a grey profile away from it.
#ifndef TRELVO_ENGINE_PALETTE_PNG_H_
#define TRELVO_ENGINE_PALETTE_PNG_H_

#include <string>

#include <vips/vips8>

namespace trelvo {

// `image` holds 8-bit grey or sRGB samples, with or without alpha (one to four bands). Its
// pixels are computed here, so a damaged source fails as a libvips error; a quantiser failure
// throws ImageError. Up to `threads` threads share the work; the copy is the same whatever
// their number.
std::string palette_png(const vips::VImage& image, int threads);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PALETTE_PNG_H_
