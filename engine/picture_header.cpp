/*
 * Finds the declared pixel count by trying the bytes as PNG first, then walking them as JPEG
 * segments. Both readers share a big-endian helper that does no bounds check, so each tests the
 * length before calling it.
 */
#include "engine/picture_header.h"

#include <cstddef>

namespace trelvo {
namespace {

std::uint32_t big_endian(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

std::optional<std::uint64_t> png_pixels(std::string_view bytes) {
  constexpr std::string_view SIGNATURE("\x89PNG\r\n\x1a\n", 8);
  // 24 bytes reach exactly to the end of the height: signature 8, chunk length 4, type 4, width 4,
  // height 4.
  if (bytes.size() < 24 || bytes.substr(0, 8) != SIGNATURE || bytes.substr(12, 4) != "IHDR") {
    return std::nullopt;
  }
  // Widened before multiplying, since the product of two 32-bit sides can exceed 32 bits.
  return std::uint64_t{big_endian(bytes, 16, 4)} * big_endian(bytes, 20, 4);
}

bool is_frame_marker(unsigned char marker) {
  // C4, C8 and CC lie inside the range but start no frame.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<std::uint64_t> jpeg_pixels(std::string_view bytes) {
  if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xD8) {
    return std::nullopt;
  }
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<unsigned char>(bytes[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length follows
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame before the data
    const std::size_t length = big_endian(bytes, at + 2, 2);
    if (is_frame_marker(marker)) {
      // Marker, length and a precision byte take five bytes, then come height and width.
      if (at + 9 > bytes.size()) return std::nullopt;
      return std::uint64_t{big_endian(bytes, at + 5, 2)} * big_endian(bytes, at + 7, 2);
    }
    // The length counts its own two bytes but not the marker's: 16 moves on by 18.
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> declared_pixel_count(std::string_view bytes) {
  if (auto pixels = png_pixels(bytes)) return pixels;
  return jpeg_pixels(bytes);
}

}  // namespace trelvo
