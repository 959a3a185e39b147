/*
 * Validates a BMP held in memory without decoding it into a picture. The headers are turned into
 * one Layout, whichever header form they come in, and the palette size is settled before any pixel
 * is looked at, because every index is compared with it. Uncompressed data is then walked pixel by
 * pixel, and RLE data by following a drawing position through its commands. Depths without a
 * palette return after the headers. The first fault found ends the check with an exception.
 */
#include "picture/bmp_check.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "picture/vips_call.h"

namespace trelvo {
namespace {

[[noreturn]] void damaged(const std::string& what) {
  throw ImageError("damaged BMP data (" + what + ")");
}

// Does no bounds check, so callers must first prove that the bytes exist. The casts keep a byte
// such as 0xFF from being sign-extended where char is signed.
std::uint32_t le16(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8);
}

std::uint32_t le32(std::string_view b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

constexpr std::uint32_t RLE8 = 1;
constexpr std::uint32_t RLE4 = 2;

struct Layout {
  std::uint64_t width;
  std::uint64_t height;
  int bits;
  std::uint32_t colours;  // palette entries
  std::size_t pixels;     // offset of the pixel data
};

void check_index(unsigned index, const Layout& l) {
  if (index >= l.colours) {
    damaged("colour index " + std::to_string(index) + " past the palette of " +
            std::to_string(l.colours) + " colours");
  }
}

void check_uncompressed(std::string_view b, const Layout& l) {
  // Rows are padded to 4 bytes: 10 pixels of 4 bits are 40 bits, which take 8 bytes.
  const std::uint64_t stride = (l.width * l.bits + 31) / 32 * 4;
  if (l.pixels + stride * l.height > b.size()) damaged("the pixel data ends early");
  const unsigned per_byte = 8 / l.bits;
  const unsigned mask = (1u << l.bits) - 1;
  for (std::uint64_t y = 0; y < l.height; ++y) {
    const std::size_t row = l.pixels + y * stride;
    for (std::uint64_t x = 0; x < l.width; ++x) {
      const auto byte = static_cast<unsigned char>(b[row + x / per_byte]);
      // The leftmost pixel sits in the highest bits: at 4 bits, even x shifts by 4 and odd x by 0.
      const unsigned shift = 8 - l.bits * (1 + static_cast<unsigned>(x % per_byte));
      check_index((byte >> shift) & mask, l);
    }
  }
}

void check_rle(std::string_view b, const Layout& l, bool four_bits) {
  std::size_t at = l.pixels;
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  const auto next = [&]() -> unsigned {
    if (at >= b.size()) damaged("the RLE data ends before its end mark");
    return static_cast<unsigned char>(b[at++]);
  };
  // A run may fill a row exactly but does not wrap: x stays at the width until an end-of-line or
  // move command changes it.
  const auto place = [&](unsigned count) {
    if (y >= l.height || x + count > l.width) damaged("an RLE run goes past the picture");
    x += count;
  };
  for (;;) {
    const unsigned count = next();
    const unsigned value = next();
    if (count > 0) {
      place(count);
      if (four_bits) {
        // A 4-bit run alternates two indices, high half first, so a run of one pixel does not use
        // the low half.
        check_index(value >> 4, l);
        if (count > 1) check_index(value & 0x0F, l);
      } else {
        check_index(value, l);
      }
    } else if (value == 0) {
      if (y >= l.height) damaged("an RLE run goes past the picture");
      x = 0;
      // y may come to equal the height here, after the last row; place() then refuses any further
      // pixels, while the end mark is still accepted.
      ++y;
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      x += next();
      y += next();
      // Landing just below the last row is accepted only at x 0, the same position an end of line
      // leaves there.
      if (y > l.height || (y == l.height && x > 0) || x > l.width) {
        damaged("an RLE move goes past the picture");
      }
    } else {
      place(value);
      // Five 4-bit pixels take 3 bytes: the low half of the third is filler and goes unchecked,
      // and a padding byte follows.
      const unsigned bytes = four_bits ? (value + 1) / 2 : value;
      for (unsigned i = 0; i < bytes; ++i) {
        const unsigned byte = next();
        if (four_bits) {
          check_index(byte >> 4, l);
          if (2 * i + 1 < value) check_index(byte & 0x0F, l);
        } else {
          check_index(byte, l);
        }
      }
      if (bytes % 2 == 1) next();  // absolute runs end on a 16-bit boundary
    }
  }
}

}  // namespace

BmpFacts check_bmp_data(std::string_view b) {
  // 26 bytes are the 14-byte file header and the smallest, 12-byte picture header, so the fields
  // read before the next size check exist.
  if (b.size() < 26 || b.substr(0, 2) != "BM") damaged("the file ends early");
  const std::uint32_t offset = le32(b, 10);
  const std::uint32_t header = le32(b, 14);
  const bool core = header == 12;
  if (!core && header < 40) damaged("unknown header size " + std::to_string(header));
  if (b.size() < 14 + std::uint64_t{header}) damaged("the file ends early");
  Layout l{};
  std::uint32_t compression = 0;
  std::uint32_t colours_used = 0;
  if (core) {
    l.width = le16(b, 18);
    l.height = le16(b, 20);
    l.bits = static_cast<int>(le16(b, 24));
  } else {
    l.width = static_cast<std::uint64_t>(std::llabs(static_cast<std::int32_t>(le32(b, 18))));
    // A negative height marks rows stored top down; only its magnitude matters here. Widening
    // before llabs keeps even the lowest 32-bit value representable.
    l.height = static_cast<std::uint64_t>(std::llabs(static_cast<std::int32_t>(le32(b, 22))));
    l.bits = static_cast<int>(le16(b, 28));
    compression = le32(b, 30);
    colours_used = le32(b, 46);
  }
  l.pixels = offset;
  if (l.width == 0 || l.height == 0) damaged("a picture of no pixels");
  const bool palette = l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8;
  if (!palette) return {l.bits, false};

  const std::uint32_t entry = core ? 3 : 4;
  // The palette follows the header, or the 12 bytes of colour masks that compression 3 puts after
  // a 40-byte header.
  const std::uint64_t table =
      14 + std::uint64_t{header} + (compression == 3 && header == 40 ? 12 : 0);
  const std::uint32_t capacity = 1u << l.bits;
  l.colours = colours_used == 0 || colours_used > capacity ? capacity : colours_used;
  // Some writers declare more colours than they store before the pixels: what is stored counts.
  if (offset > table && (offset - table) / entry < l.colours) {
    // With a 40-byte header and pixels at 454, (454 - 54) / 4 leaves 100 colours even if 256 are
    // declared, so index 100 is refused.
    l.colours = static_cast<std::uint32_t>((offset - table) / entry);
  }
  if (l.colours == 0 || offset > b.size()) damaged("no colour table");

  if (compression == 0) {
    check_uncompressed(b, l);
  } else if (compression == RLE8 && l.bits == 8) {
    check_rle(b, l, false);
  } else if (compression == RLE4 && l.bits == 4) {
    check_rle(b, l, true);
  }
  return {l.bits, true};
}

}  // namespace trelvo
