// Whether a picture is a photo, which JPEG stores in far fewer bytes at no visible cost, or a
// screenshot or line art, whose flat areas and sharp edges JPEG blurs with ringing: judged from
// the pixels by PHOTO_RULE, never from a name or a filter.
#ifndef TRELVO_ENGINE_PHOTO_MEASURE_H_
#define TRELVO_ENGINE_PHOTO_MEASURE_H_

#include <cstddef>
#include <optional>

#include "picture/picture.h"

namespace trelvo {

// 8-bit samples, `components` to a pixel (colour ones only, no alpha), rows `row_bytes` apart.
struct SampleRows {
  const unsigned char* data;
  int width;
  int height;
  int components;
  std::size_t row_bytes;
};

// A picture narrower than two pixels is no photo.
bool looks_like_photo(const SampleRows& samples);

// A fitted 8-bit RGB, grey or CMYK picture, with alpha only where every pixel is opaque, that looks
// like a photo: without its alpha, held in memory. Nothing for any other.
std::optional<Picture> opaque_photo(const Picture& picture);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PHOTO_MEASURE_H_
