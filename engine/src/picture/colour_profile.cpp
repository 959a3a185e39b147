/*
 * Finds the ICC profile blob that libvips keeps as image metadata and classifies it from fixed
 * offsets in its 128-byte header. Both header readers go through profile_bytes, so a missing blob
 * and an unreadable one reach them alike, as an empty string.
 */
#include "picture/colour_profile.h"

#include <cstdint>
#include <string_view>

namespace trelvo {

using vips::VImage;

namespace {

constexpr std::size_t HEADER_BYTES = 128;

}  // namespace

std::string profile_bytes(const VImage& image) {
  VipsImage* raw = image.get_image();
  if (vips_image_get_typeof(raw, VIPS_META_ICC_NAME) == 0) return {};
  const void* data = nullptr;
  std::size_t length = 0;
  if (vips_image_get_blob(raw, VIPS_META_ICC_NAME, &data, &length) != 0) {
    // The failure is answered with an empty result, so its text is dropped from libvips' shared
    // error buffer, where a later error would pick it up.
    vips_error_clear();
    return {};
  }
  return std::string(static_cast<const char*>(data), length);
}

ProfileSpace profile_space(const VImage& image) {
  const std::string profile = profile_bytes(image);
  if (profile.empty()) return ProfileSpace::kNone;
  if (profile.size() < HEADER_BYTES) return ProfileSpace::kOther;
  const std::string_view space = std::string_view(profile).substr(16, 4);
  if (space == "RGB ") return ProfileSpace::kRgb;
  if (space == "GRAY") return ProfileSpace::kGrey;
  if (space == "CMYK") return ProfileSpace::kCmyk;
  return ProfileSpace::kOther;
}

VipsIntent profile_intent(const VImage& image) {
  const std::string profile = profile_bytes(image);
  if (profile.size() < HEADER_BYTES) return VIPS_INTENT_PERCEPTUAL;
  std::uint32_t intent = 0;
  // Big-endian, so bytes 00 00 00 01 give 1, the relative intent.
  for (int i = 64; i < 68; ++i) intent = (intent << 8) | static_cast<unsigned char>(profile[i]);
  // ICC numbers the intents as libvips does: perceptual, relative, saturation, absolute.
  return intent <= VIPS_INTENT_ABSOLUTE ? static_cast<VipsIntent>(intent) : VIPS_INTENT_PERCEPTUAL;
}

VImage without_profile(const VImage& image) {
  // The copy has its own metadata, so the caller's image keeps its profile.
  VImage out = image.copy();
  vips_image_remove(out.get_image(), VIPS_META_ICC_NAME);
  return out;
}

}  // namespace trelvo
