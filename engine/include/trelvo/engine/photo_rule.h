// How convert_photos tells a photo stored as PNG from a screenshot or line art, and when the JPEG
// is worth a part of its own: the engine judges by these, and the front ends describe them.
#ifndef TRELVO_ENGINE_PHOTO_RULE_H_
#define TRELVO_ENGINE_PHOTO_RULE_H_

namespace trelvo {

struct PhotoRule {
  // A photo shows at least this many distinct colours, or grey levels for a grey picture,
  // among the pixels looked at.
  int least_colours = 1024;
  int least_greys = 64;
  // Fewer than this share of its pixels, in percent, equal their right-hand neighbour exactly:
  // the noise of a camera or a scanner leaves few, while screenshots, charts and drawings are
  // mostly flat areas.
  int most_flat_percent = 30;
  // The rows looked at, spread evenly over the picture.
  int sample_rows = 512;
  // Its JPEG takes fewer than this share, in percent, of the bytes of the PNG it would keep.
  int most_jpeg_percent = 50;
};

inline constexpr PhotoRule PHOTO_RULE{};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PHOTO_RULE_H_
