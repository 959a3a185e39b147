/*
 * Decodes a BMP held in memory into 8-bit grey, RGB or RGBA samples, top row first, and throws
 * ImageError on damaged or unsupported input. read_bmp has read_layout turn the headers into one
 * Layout, whose checks the later steps rely on, and then calls check_size before any pixels are
 * allocated. Up to 8 bits per pixel, indices are unpacked first, from plain rows or an RLE stream,
 * and then looked up in the colour table; deeper pixels are split into channels directly.
 * Resolution and profile go straight from the header into the result.
 */
#include "picture/bmp_reader.h"

#include <algorithm>
#include <array>
#include <bit>

#include "bytes.h"
#include "picture/vips_call.h"

namespace trelvo {
namespace {

[[noreturn]] void damaged(const std::string& what) {
  throw ImageError("damaged BMP data (" + what + ")");
}

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;  // Huffman 1D under an OS/2 2.x header
constexpr std::uint32_t BI_JPEG = 4;       // RLE24 under an OS/2 2.x header
constexpr std::uint32_t BI_PNG = 5;
constexpr std::uint32_t BI_ALPHABITFIELDS = 6;
constexpr std::uint32_t BI_CMYK = 11;
constexpr std::uint32_t BI_CMYKRLE4 = 13;

constexpr std::uint32_t PROFILE_EMBEDDED = 0x4D424544;  // "MBED"

// The information header's fields by their offsets in a Windows header of any version. Fields a
// shorter header lacks read as 0; the masks that a 40-byte header keeps after itself are read as
// if the header held them.
struct Info {
  std::string bytes;
  std::uint32_t u32(std::size_t at) const { return le32(bytes, at); }
  std::int32_t s32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
};

struct Layout {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool top_down = false;
  int bits = 0;
  std::uint32_t compression = BI_RGB;
  std::size_t pixels = 0;  // offset of the pixel data
  std::array<std::uint32_t, 4> masks{};
  std::vector<std::array<std::uint8_t, 3>> table;  // RGB

  // The stored row of picture row `y` (top row first).
  std::uint64_t stored_row(std::uint64_t y) const { return top_down ? y : height - 1 - y; }
};

std::string not_read(const std::string& what) { return "a BMP " + what + " is not supported"; }

// Code 0 passes with any depth, which read_layout tests itself afterwards. Since bit fields need
// 16 or 32 bits, read_bmp can take any compressed picture of up to 8 bits to be RLE.
void check_compression(const Layout& l, bool os2) {
  const std::string bits = std::to_string(l.bits) + " bits per pixel";
  switch (l.compression) {
    case BI_RGB:
      return;
    case BI_RLE8:
      if (l.bits != 8) damaged("RLE8 compression of " + bits);
      return;
    case BI_RLE4:
      if (l.bits != 4) damaged("RLE4 compression of " + bits);
      return;
    case BI_BITFIELDS:
      if (os2) throw ImageError(not_read("in OS/2's Huffman compression"));
      [[fallthrough]];
    case BI_ALPHABITFIELDS:
      if (l.bits != 16 && l.bits != 32) damaged("bit fields on " + bits);
      return;
    case BI_JPEG:
      if (os2) throw ImageError(not_read("in OS/2's RLE24 compression"));
      throw ImageError(not_read("that holds a JPEG stream"));
    case BI_PNG:
      throw ImageError(not_read("that holds a PNG stream"));
    default:
      if (l.compression >= BI_CMYK && l.compression <= BI_CMYKRLE4) {
        throw ImageError(not_read("in CMYK"));
      }
      damaged("unknown compression " + std::to_string(l.compression));
  }
}

Info read_info(std::string_view b, std::uint32_t header, std::uint32_t compression_at_16) {
  std::size_t stored = header;
  // A 40-byte header with bit fields is followed by three masks of 4 bytes, or four with alpha.
  // Copying them along with the header puts them at offsets 40 to 55, where longer Windows headers
  // hold their own.
  if (header == 40 && compression_at_16 == BI_BITFIELDS) stored += 12;
  if (header == 40 && compression_at_16 == BI_ALPHABITFIELDS) stored += 16;
  if (b.size() < 14 + stored) damaged("the file ends inside its headers");
  Info info{std::string(b.substr(14, stored))};
  if (info.bytes.size() < 124) info.bytes.resize(124, '\0');
  return info;
}

void read_table(std::string_view b, Layout& l, std::size_t table_at, std::size_t entry,
                std::uint32_t colours_used) {
  // A declared count of 0, or one above what the depth can address, means a full table: at 4 bits,
  // both 0 and 300 give 16.
  const std::uint32_t capacity = 1u << l.bits;
  std::uint64_t count = colours_used == 0 || colours_used > capacity ? capacity : colours_used;
  // Some writers declare more colours than they store before the pixels: what is stored counts.
  if (l.pixels > table_at) count = std::min<std::uint64_t>(count, (l.pixels - table_at) / entry);
  // The room before the pixels limits the count: with 4-byte entries from offset 54 and pixels at
  // 94, (94 - 54) / 4 leaves 10 colours. Room for less than one entry is refused.
  if (l.pixels <= table_at || count == 0) damaged("no colour table");
  l.table.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t at = table_at + i * entry;  // stored blue, green, red
    l.table.push_back({static_cast<std::uint8_t>(byte_at(b, at + 2)),
                       static_cast<std::uint8_t>(byte_at(b, at + 1)),
                       static_cast<std::uint8_t>(byte_at(b, at))});
  }
}

Layout read_layout(std::string_view b, BmpPicture& out) {
  if (b.size() < 18 || b.substr(0, 2) != "BM") damaged("the file ends inside its headers");
  const std::uint32_t offset = le32(b, 10);
  const std::uint32_t header = le32(b, 14);
  Layout l;
  l.pixels = offset;
  std::uint32_t colours_used = 0;
  std::size_t entry = 4;
  bool os2 = false;
  if (header == 12) {  // OS/2 1.x and Windows 2.x: 16-bit sides, 3-byte table entries
    if (b.size() < 26) damaged("the file ends inside its headers");
    l.width = le16(b, 18);
    l.height = le16(b, 20);
    l.bits = le16(b, 24);
    entry = 3;
  } else {
    // Sizes from 16 to 64 count as OS/2 2.x, apart from the Windows sizes 40, 52 and 56. Above 64,
    // the next test passes 108 and anything from 124 up.
    os2 = header >= 16 && header <= 64 && header != 40 && header != 52 && header != 56;
    if (!os2 && header != 40 && header != 52 && header != 56 && header != 108 && header < 124) {
      damaged("unknown header size " + std::to_string(header));
    }
    // Compression sits at offset 16 of the information header, so at 14 + 16 = 30 in the file;
    // read_info needs it beforehand to know whether masks follow.
    const Info info = read_info(b, header, b.size() >= 34 ? le32(b, 30) : 0);
    const std::int32_t width = info.s32(4);
    const std::int32_t height = info.s32(8);
    if (width < 0) damaged("a negative width");
    // Negating this value would overflow 32 bits. Any other negative height means that the top row
    // is stored first.
    if (height == INT32_MIN) damaged("a height past the largest");
    l.width = static_cast<std::uint64_t>(width);
    l.top_down = height < 0;
    l.height = static_cast<std::uint64_t>(height < 0 ? -height : height);
    l.bits = le16(info.bytes, 14);
    l.compression = info.u32(16);
    colours_used = info.u32(32);
    // The header counts pixels per metre: 2835 becomes 2.835 per millimetre. Unless both
    // directions are positive, both stay 0.
    if (info.s32(24) > 0 && info.s32(28) > 0) {
      out.pixels_per_mm_x = info.s32(24) / 1000.0;
      out.pixels_per_mm_y = info.s32(28) / 1000.0;
    }
    if (l.compression == BI_BITFIELDS || l.compression == BI_ALPHABITFIELDS) {
      l.masks = {info.u32(40), info.u32(44), info.u32(48), 0};
      // Offset 52 is read as an alpha mask only when the header is long enough to hold one or the
      // compression promises it; otherwise the 0 tells from_bits that there is no alpha.
      if (header >= 56 || l.compression == BI_ALPHABITFIELDS) l.masks[3] = info.u32(52);
    }
    // A linked profile names a file, which is never opened: such pictures read as sRGB.
    if (header >= 124 && info.u32(56) == PROFILE_EMBEDDED) {
      // The profile's offset counts from the information header, hence the 14. In 64 bits the sum
      // with its size cannot wrap and slip past the test below.
      const std::uint64_t at = 14 + std::uint64_t{info.u32(112)};
      const std::uint64_t size = info.u32(116);
      if (at + size > b.size()) damaged("the colour profile lies past the end of the file");
      out.profile = std::string(b.substr(at, size));
    }
  }
  if (l.width == 0 || l.height == 0) damaged("a picture of no pixels");
  check_compression(l, os2);
  switch (l.bits) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    case 64:
      throw ImageError(not_read("of 64 bits per pixel"));
    default:
      damaged(std::to_string(l.bits) + " bits per pixel");
  }
  if (offset < 14 + std::uint64_t{header} || offset > b.size()) {
    damaged("the pixel data lies outside the file");
  }
  if (l.bits <= 8) {
    std::size_t table_at = 14 + header;
    if (header == 40 && l.compression == BI_BITFIELDS) table_at += 12;
    if (header == 40 && l.compression == BI_ALPHABITFIELDS) table_at += 16;
    read_table(b, l, table_at, entry, colours_used);
  }
  return l;
}

// Indices into the colour table, top row first, and for an RLE stream the pixels that a run
// reached: one that no run reaches has no colour.
struct Indices {
  std::vector<std::uint8_t> index;
  std::vector<bool> reached;  // empty when every pixel was
};

// The table may be shorter than the depth allows: 4-bit pixels with 10 stored colours can still
// hold indices 10 to 15. Refusing them here keeps from_table's lookup inside the table.
void check_index(unsigned index, const Layout& l) {
  if (index >= l.table.size()) {
    damaged("colour index " + std::to_string(index) + " past the palette of " +
            std::to_string(l.table.size()) + " colours");
  }
}

Indices uncompressed_indices(std::string_view b, const Layout& l) {
  // Rows are padded to whole 4-byte units: 10 pixels of 4 bits are 40 bits, and (40 + 31) / 32 * 4
  // gives 8 bytes.
  const std::uint64_t stride = (l.width * l.bits + 31) / 32 * 4;
  if (l.pixels + stride * l.height > b.size()) damaged("the pixel data ends early");
  const unsigned per_byte = 8 / l.bits;
  const unsigned mask = (1u << l.bits) - 1;
  Indices indices{std::vector<std::uint8_t>(l.width * l.height), {}};
  std::uint8_t* to = indices.index.data();
  for (std::uint64_t y = 0; y < l.height; ++y) {
    const std::size_t row = l.pixels + l.stored_row(y) * stride;
    for (std::uint64_t x = 0; x < l.width; ++x) {
      const std::uint32_t byte = byte_at(b, row + x / per_byte);
      // The leftmost pixel sits in the highest bits: at 4 bits, even x shifts by 4 and odd x by 0.
      const unsigned shift = 8 - l.bits * (1 + static_cast<unsigned>(x % per_byte));
      const unsigned index = (byte >> shift) & mask;
      check_index(index, l);
      *to++ = static_cast<std::uint8_t>(index);
    }
  }
  return indices;
}

// Moves a cursor (x, y) through the picture until the end-of-picture mark, the only way out
// without an error. Each step reads two bytes: a run's count and value or, after a count of 0, a
// command. Pixels that nothing covers keep index 0 and stay unmarked in `reached`.
Indices rle_indices(std::string_view b, const Layout& l) {
  const bool four_bits = l.compression == BI_RLE4;
  Indices indices{std::vector<std::uint8_t>(l.width * l.height),
                  std::vector<bool>(l.width * l.height)};
  std::size_t at = l.pixels;
  std::uint64_t x = 0;
  std::uint64_t y = 0;  // in stored order
  const auto next = [&]() -> unsigned {
    if (at >= b.size()) damaged("the RLE data ends before its end mark");
    return static_cast<unsigned char>(b[at++]);
  };
  // Checks that the pixels fit in the current row, marks them reached, advances the cursor and
  // returns where their indices go. A run may end exactly at the right edge but does not wrap: an
  // end of line must come before more pixels.
  const auto place = [&](unsigned count) {
    if (y >= l.height || x + count > l.width) damaged("an RLE run goes past the picture");
    // stored_row is its own inverse, so it also turns a stored row into a picture row: bottom-up
    // with height 10, stored row 0 is picture row 9.
    const std::size_t first = l.stored_row(y) * l.width + x;
    std::fill_n(indices.reached.begin() + static_cast<std::ptrdiff_t>(first), count, true);
    x += count;
    return indices.index.data() + first;
  };
  for (;;) {
    const unsigned count = next();
    const unsigned value = next();
    if (count > 0) {
      std::uint8_t* to = place(count);
      // In RLE4 the value byte holds two indices that take turns: count 5 with 0x3A gives 3, 10,
      // 3, 10, 3. A run of one pixel does not use the second, so it goes unchecked.
      const unsigned first = four_bits ? value >> 4 : value;
      const unsigned second = four_bits ? value & 0x0F : value;
      check_index(first, l);
      if (count > 1) check_index(second, l);
      for (unsigned i = 0; i < count; ++i) {
        to[i] = static_cast<std::uint8_t>(i % 2 == 0 ? first : second);
      }
    } else if (value == 0) {  // end of line
      if (y >= l.height) damaged("an RLE run goes past the picture");
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      return indices;
    } else if (value == 2) {  // move right and up
      x += next();
      y += next();
      if (y > l.height || (y == l.height && x > 0) || x > l.width) {
        damaged("an RLE move goes past the picture");
      }
    } else {  // `value` pixels stored one by one
      std::uint8_t* to = place(value);
      // In RLE4 two pixels share a byte: 5 pixels take 3 bytes, whose last low half is ignored,
      // and that odd byte count brings one padding byte.
      const unsigned bytes = four_bits ? (value + 1) / 2 : value;
      for (unsigned i = 0; i < bytes; ++i) {
        const unsigned byte = next();
        if (four_bits) {
          check_index(byte >> 4, l);
          to[2 * i] = static_cast<std::uint8_t>(byte >> 4);
          if (2 * i + 1 < value) {
            check_index(byte & 0x0F, l);
            to[2 * i + 1] = static_cast<std::uint8_t>(byte & 0x0F);
          }
        } else {
          check_index(byte, l);
          to[i] = static_cast<std::uint8_t>(byte);
        }
      }
      if (bytes % 2 == 1) next();  // absolute runs end on a 16-bit boundary
    }
  }
}

void from_table(const Layout& l, const Indices& indices, BmpPicture& out) {
  // `reached` is empty for an uncompressed picture, so no hole is found there. A single hole gives
  // the whole picture four bands, with alpha 255 for reached pixels and four zeros for the others.
  const bool holes =
      std::find(indices.reached.begin(), indices.reached.end(), false) != indices.reached.end();
  // The whole table decides, used or not: one coloured entry that no pixel refers to still gives
  // three bands.
  const bool grey = std::all_of(l.table.begin(), l.table.end(),
                                [](const auto& c) { return c[0] == c[1] && c[1] == c[2]; });
  out.palette = !holes;
  out.bands = holes ? 4 : grey ? 1 : 3;
  out.samples.resize(indices.index.size() * out.bands);
  std::uint8_t* to = out.samples.data();
  for (std::size_t i = 0; i < indices.index.size(); ++i) {
    if (holes && !indices.reached[i]) {
      to = std::fill_n(to, 4, std::uint8_t{0});
      continue;
    }
    const auto& colour = l.table[indices.index[i]];
    to = std::copy_n(colour.begin(), out.bands == 1 ? 1 : 3, to);
    if (out.bands == 4) *to++ = 255;
  }
}

// One colour channel of a bit-field pixel, scaled to 8 bits by repeating its bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // Finds where the mask starts and how wide it is: 0x07E0 gives shift 5 and 6 bits. The ones must
  // form a single block, so 0x05 is refused. A mask of 0 leaves 0 bits, and such a channel reads
  // as 0.
  explicit Channel(std::uint32_t m) : mask(m) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    bits = std::popcount(mask);
    if (std::countr_one(mask >> shift) != bits) damaged("a colour mask of scattered bits");
  }

  // Narrow values are repeated until at least 8 bits are filled, so that full scale becomes 255:
  // the five bits 10110 turn into 1011010110, whose top 8 bits are 181. Values wider than 8 bits
  // lose their low bits.
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (bits == 0) return 0;
    const std::uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
    std::uint32_t wide = 0;
    int filled = 0;
    for (; filled < 8; filled += bits) wide = (wide << bits) | v;
    return static_cast<std::uint8_t>(wide >> (filled - 8));
  }
};

void from_bits(std::string_view b, const Layout& l, BmpPicture& out) {
  std::array<std::uint32_t, 4> masks = l.masks;
  if (l.compression == BI_RGB) {
    // The fourth byte of an uncompressed 32-bit pixel is reserved, whatever a writer put there.
    masks = l.bits == 16 ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                         : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0};
  }
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  const std::uint64_t stride = (l.width * l.bits + 31) / 32 * 4;
  if (l.pixels + stride * l.height > b.size()) damaged("the pixel data ends early");
  const int bands = alpha.bits > 0 ? 4 : 3;
  out.samples.resize(l.width * l.height * bands);
  std::uint8_t* to = out.samples.data();
  bool any_alpha = false;
  const std::size_t bytes = static_cast<std::size_t>(l.bits / 8);
  for (std::uint64_t y = 0; y < l.height; ++y) {
    std::size_t at = l.pixels + l.stored_row(y) * stride;
    for (std::uint64_t x = 0; x < l.width; ++x, at += bytes) {
      // check_compression refuses bit fields at this depth, so there are three bands here and the
      // channels are not needed.
      if (l.bits == 24) {  // stored blue, green, red
        *to++ = static_cast<std::uint8_t>(byte_at(b, at + 2));
        *to++ = static_cast<std::uint8_t>(byte_at(b, at + 1));
        *to++ = static_cast<std::uint8_t>(byte_at(b, at));
        continue;
      }
      const std::uint32_t pixel = l.bits == 16 ? le16(b, at) : le32(b, at);
      *to++ = red(pixel);
      *to++ = green(pixel);
      *to++ = blue(pixel);
      if (bands == 4) {
        *to = alpha(pixel);
        any_alpha |= *to != 0;
        ++to;
      }
    }
  }
  out.bands = bands;
  // Writers that fill the alpha mask's bits with nothing mean an opaque picture, as viewers
  // show it, not an invisible one.
  if (bands == 4 && !any_alpha) {
    // Packs RGBA into RGB in place. Writing cannot overtake reading, as `kept` falls one further
    // behind `at` with each pixel: the second pixel's samples 4 to 6 move to 3 to 5.
    std::size_t kept = 0;
    for (std::size_t at = 0; at < out.samples.size(); at += 4) {
      for (int i = 0; i < 3; ++i) out.samples[kept++] = out.samples[at + i];
    }
    out.samples.resize(kept);
    out.bands = 3;
  }
}

}  // namespace

BmpPicture read_bmp(std::string_view b, BmpSizeCheck check_size) {
  BmpPicture out;
  const Layout l = read_layout(b, out);
  // This must stay ahead of the pixel buffers, whose size follows from these sides, and the
  // pointer must not be null. The casts below fit because read_layout keeps both sides below 2^31.
  check_size(l.width, l.height);
  out.width = static_cast<int>(l.width);
  out.height = static_cast<int>(l.height);
  if (l.bits <= 8) {
    from_table(l, l.compression == BI_RGB ? uncompressed_indices(b, l) : rle_indices(b, l), out);
  } else {
    from_bits(b, l, out);
  }
  return out;
}

}  // namespace trelvo
