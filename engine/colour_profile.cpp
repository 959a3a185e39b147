/*
 * Reads an image's embedded ICC profile, sorts it by colour space and makes copies without it. A
 * missing or unreadable profile comes back as empty bytes, which count as no profile.
 */
#include "engine/colour_profile.h"

#include <string_view>

namespace trelvo {

using vips::VImage;

std::string profile_bytes(const VImage& image) {
  VipsImage* raw = image.get_image();
  if (vips_image_get_typeof(raw, VIPS_META_ICC_NAME) == 0) return {};
  const void* data = nullptr;
  std::size_t length = 0;
  if (vips_image_get_blob(raw, VIPS_META_ICC_NAME, &data, &length) != 0) {
    // Clears libvips' error buffer, so this text does not turn up in a later error message.
    vips_error_clear();
    return {};
  }
  return std::string(static_cast<const char*>(data), length);
}

ProfileSpace profile_space(const VImage& image) {
  const std::string profile = profile_bytes(image);
  if (profile.empty()) return ProfileSpace::kNone;
  constexpr std::size_t HEADER_BYTES = 128;
  if (profile.size() < HEADER_BYTES) return ProfileSpace::kOther;
  // An ICC header holds its colour space signature in bytes 16 to 19, padded with spaces to four
  // characters.
  const std::string_view space = std::string_view(profile).substr(16, 4);
  if (space == "RGB ") return ProfileSpace::kRgb;
  if (space == "GRAY") return ProfileSpace::kGrey;
  return ProfileSpace::kOther;
}

VImage without_profile(const VImage& image) {
  // The metadata is removed from a copy, so the caller's image keeps its profile.
  VImage out = image.copy();
  vips_image_remove(out.get_image(), VIPS_META_ICC_NAME);
  return out;
}

}  // namespace trelvo
