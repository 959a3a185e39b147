/*
 * Decodes the plainest kind of BMP, uncompressed 24-bit, straight into packed RGB rows from the
 * top down. Anything else yields nullopt, which leaves the file to ImageMagick. The header and the
 * extent of the pixel data are proved before the caller's size check runs, and that check runs
 * before memory is taken for the pixels.
 */
#include "picture/bmp_pixels.h"

#include <cstdlib>

namespace trelvo {

namespace {

std::uint32_t le16(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t le32(std::string_view b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

constexpr std::uint32_t LCS_SRGB = 0x73524742;                 // "sRGB"
constexpr std::uint32_t LCS_WINDOWS_COLOR_SPACE = 0x57696E20;  // "Win "

}  // namespace

std::optional<BmpPixels> plain_bmp_pixels(std::string_view b, BmpSizeCheck check_size) {
  if (b.size() < 54 || b.substr(0, 2) != "BM") return std::nullopt;
  const std::uint32_t header = le32(b, 14);
  if (header != 40 && header != 108 && header != 124) return std::nullopt;
  if (b.size() < 14 + std::uint64_t{header}) return std::nullopt;
  if (le16(b, 26) != 1 || le16(b, 28) != 24 || le32(b, 30) != 0) return std::nullopt;
  if (header != 40) {
    // A calibrated colour space or an embedded profile would need ImageMagick's handling.
    const std::uint32_t space = le32(b, 70);
    if (space != LCS_SRGB && space != LCS_WINDOWS_COLOR_SPACE) return std::nullopt;
  }
  const auto width = static_cast<std::int32_t>(le32(b, 18));
  const auto stored_height = static_cast<std::int32_t>(le32(b, 22));
  // The lowest 32-bit value has no positive counterpart, so negating it below would overflow.
  if (width <= 0 || stored_height == 0 || stored_height == INT32_MIN) return std::nullopt;
  const bool bottom_up = stored_height > 0;
  const std::int32_t height = bottom_up ? stored_height : -stored_height;
  // Stored rows are padded to 4 bytes: 5 pixels take 15 bytes and occupy 16.
  const std::uint64_t stride = (std::uint64_t{static_cast<std::uint32_t>(width)} * 3 + 3) / 4 * 4;
  const std::uint64_t offset = le32(b, 10);
  // Computed in 64 bits, where even the largest width and height cannot wrap the sum around and
  // pass as small.
  if (offset < 14 + std::uint64_t{header} || offset + stride * height > b.size()) {
    return std::nullopt;  // ImageMagick says what is wrong with it
  }
  check_size(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));

  BmpPixels out{width,
                height,
                static_cast<std::int32_t>(le32(b, 38)) / 1000.0,
                static_cast<std::int32_t>(le32(b, 42)) / 1000.0,
                {}};
  // The header stores pixels per metre, so 3780 becomes 3.78; if either axis is missing or
  // negative, both become 0.
  if (out.pixels_per_mm_x <= 0 || out.pixels_per_mm_y <= 0) {
    out.pixels_per_mm_x = out.pixels_per_mm_y = 0;
  }
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  out.rgb.resize(row_bytes * height);
  for (std::int32_t y = 0; y < height; ++y) {
    // In a bottom-up file of 4 rows, output row 0 comes from stored row 3.
    const std::size_t stored = bottom_up ? height - 1 - y : y;
    const auto* from = reinterpret_cast<const std::uint8_t*>(b.data() + offset + stored * stride);
    std::uint8_t* to = out.rgb.data() + static_cast<std::size_t>(y) * row_bytes;
    for (std::size_t x = 0; x < row_bytes; x += 3) {  // stored blue, green, red
      to[x] = from[x + 2];
      to[x + 1] = from[x + 1];
      to[x + 2] = from[x];
    }
  }
  return out;
}

}  // namespace trelvo
