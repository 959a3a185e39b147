/*
 * Picks a walker by the data's first bytes and steps through JPEG segments or PNG chunks by their
 * lengths, decoding nothing. Doubt counts as metadata: a JPEG is cleared only on reaching its
 * start of scan and a PNG only on reaching IEND, so malformed or truncated data answer true.
 */
#include "picture/private_segments.h"

#include <cstdint>

namespace trelvo {

namespace {

// Callers check that the bytes are in range. The cast stops a char of 0xFF from sign-extending
// over the higher bytes.
std::uint32_t big_endian(std::string_view data, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<unsigned char>(data[at + i]);
  return value;
}

bool jpeg_holds_metadata(std::string_view jpeg) {
  std::size_t at = 2;  // after SOI
  while (at + 4 <= jpeg.size()) {
    if (static_cast<unsigned char>(jpeg[at]) != 0xFF) return true;
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA) return false;  // start of scan: the header is over
    // The length counts its own two bytes: 16 means a body of 14, and the next marker is 18 bytes
    // on.
    const std::size_t length = big_endian(jpeg, at + 2, 2);
    if (length < 2 || at + 2 + length > jpeg.size()) return true;
    const std::string_view body = jpeg.substr(at + 4, length - 2);
    if (marker == 0xFE) return true;
    if (marker >= 0xE0 && marker <= 0xEF) {
      // Bytes 12 and 13 are the JFIF thumbnail's width and height; the size test must precede
      // reading them.
      const bool harmless = (marker == 0xE0 && body.starts_with(std::string_view("JFIF\0", 5)) &&
                             body.size() >= 14 && body[12] == 0 && body[13] == 0) ||
                            (marker == 0xE2 && body.starts_with("ICC_PROFILE")) ||
                            (marker == 0xEE && body.starts_with("Adobe"));
      if (!harmless) return true;
    }
    at += 2 + length;
  }
  return true;
}

bool png_holds_metadata(std::string_view png) {
  std::size_t at = 8;
  while (at + 8 <= png.size()) {
    const std::uint64_t length = big_endian(png, at, 4);
    const std::string_view type = png.substr(at + 4, 4);
    if (type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "eXIf" || type == "tIME") {
      return true;
    }
    if (type == "IEND") return false;
    at += 12 + length;
  }
  return true;
}

}  // namespace

bool may_hold_private_metadata(std::string_view encoded) {
  if (encoded.starts_with("\xFF\xD8")) return jpeg_holds_metadata(encoded);
  if (encoded.starts_with("\x89PNG\r\n\x1A\n")) return png_holds_metadata(encoded);
  if (encoded.starts_with("BM")) return false;
  return true;
}

}  // namespace trelvo
