/*
 * Steps from one top-level box to the next by their length fields, reading at most 16 bytes of
 * each, until it meets 'moov' or has to stop. The string_view overload runs the same walk over
 * memory.
 */
#include "picture/heif_boxes.h"

#include <algorithm>
#include <cstring>

namespace trelvo {
namespace {

// Real files hold a handful; the walk stays short whatever a damaged one claims.
constexpr int MAX_BOXES = 1024;

std::uint64_t big_endian(const unsigned char* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

}  // namespace

bool has_heif_image_sequence(const ReadAt& read, std::uint64_t size) {
  std::uint64_t at = 0;
  // Each length is checked against what is left, so `at` never passes `size` and the unsigned
  // difference cannot wrap.
  for (int box = 0; box < MAX_BOXES && size - at >= 8; ++box) {
    unsigned char header[16];
    const std::size_t got =
        read(at, reinterpret_cast<char*>(header),
             static_cast<std::size_t>(std::min<std::uint64_t>(sizeof header, size - at)));
    if (got < 8) return false;
    if (std::memcmp(header + 4, "moov", 4) == 0) return true;
    std::uint64_t length = big_endian(header, 4);
    std::uint64_t header_length = 8;
    if (length == 0) return false;  // the last box, to the end of the file
    // Length 1 means that the real length is the 64-bit number after the type.
    if (length == 1) {
      if (got < 16) return false;
      length = big_endian(header + 8, 8);
      header_length = 16;
    }
    // A 64-bit length of 0 would otherwise keep the walk on the same box.
    if (length < header_length || length > size - at) return false;
    at += length;
  }
  return false;
}

bool has_heif_image_sequence(std::string_view bytes) {
  return has_heif_image_sequence(
      [&](std::uint64_t offset, char* into, std::size_t count) {
        const std::size_t n = std::min<std::size_t>(count, bytes.size() - offset);
        std::memcpy(into, bytes.data() + offset, n);
        return n;
      },
      bytes.size());
}

}  // namespace trelvo
