/*
 * Tells photos from flat artwork by two counts over sampled rows: distinct pixel values and
 * identical horizontal neighbours. opaque_photo filters by mode and sample format, brings the
 * pixels into memory, drops an alpha band that is 255 throughout, and hands looks_like_photo a
 * view of the buffer. That view owns nothing, so the image behind it must outlive the call.
 */
#include "picture/photo_measure.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include <vips/vips8>

#include "picture/pixel_steps.h"
#include "trelvo/engine/photo_rule.h"

namespace trelvo {

bool looks_like_photo(const SampleRows& samples) {
  const int n = samples.components;
  if (samples.width < 2 || samples.height < 1 || n < 1 || n > 4) return false;
  const int least = n >= 3 ? PHOTO_RULE.least_colours : PHOTO_RULE.least_greys;
  // Rounding down can read nearly twice sample_rows rows: a height one short of double gives step
  // 1, so every row is read.
  const int step = std::max(1, samples.height / PHOTO_RULE.sample_rows);
  std::unordered_set<std::uint32_t> colours;
  std::uint64_t pairs = 0;
  std::uint64_t flat = 0;
  for (int y = 0; y < samples.height; y += step) {
    const unsigned char* row = samples.data + static_cast<std::size_t>(y) * samples.row_bytes;
    for (int x = 0; x < samples.width; ++x) {
      const unsigned char* pixel = row + static_cast<std::size_t>(x) * n;
      // Collecting stops at the threshold, which bounds the set; at most four 8-bit components fit
      // the 32-bit key without collisions.
      if (colours.size() < static_cast<std::size_t>(least)) {
        std::uint32_t packed = 0;
        for (int c = 0; c < n; ++c) packed = (packed << 8) | pixel[c];
        colours.insert(packed);
      }
      if (x + 1 < samples.width) {
        ++pairs;
        if (std::memcmp(pixel, pixel + n, static_cast<std::size_t>(n)) == 0) ++flat;
      }
    }
  }
  // The width check keeps pairs above zero; a flat share exactly at the limit is no photo.
  return colours.size() >= static_cast<std::size_t>(least) &&
         flat * 100 < pairs * static_cast<std::uint64_t>(PHOTO_RULE.most_flat_percent);
}

std::optional<Picture> opaque_photo(const Picture& picture) {
  const PictureMode mode = picture.mode();
  const bool alpha = mode == PictureMode::kRgba || mode == PictureMode::kLa;
  if ((mode != PictureMode::kRgb && mode != PictureMode::kL && mode != PictureMode::kCmyk &&
       !alpha) ||
      picture.image().format() != VIPS_FORMAT_UCHAR) {
    return std::nullopt;
  }
  const Picture held = held_in_memory(picture);
  vips::VImage colour = held.image();
  if (alpha) {
    const int bands = colour.bands();
    // A single pixel below 255 refuses the picture.
    if (vips_call([&] { return colour.extract_band(bands - 1).min(); }) < 255) return std::nullopt;
    colour = vips_call([&] {
      return colour.extract_band(0, vips::VImage::option()->set("n", bands - 1)).copy_memory();
    });
  }
  const SampleRows rows{static_cast<const unsigned char*>(colour.data()), colour.width(),
                        colour.height(), colour.bands(),
                        VIPS_IMAGE_SIZEOF_LINE(colour.get_image())};
  if (!looks_like_photo(rows)) return std::nullopt;
  if (!alpha) return held;
  return held.derive(colour, mode == PictureMode::kRgba ? PictureMode::kRgb : PictureMode::kL);
}

}  // namespace trelvo
