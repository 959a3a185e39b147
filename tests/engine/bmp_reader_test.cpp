// BMP layouts that the suite's files and the programs on this machine do not write: OS/2 2.x
// headers, bit fields of every width, top-down rows of every depth, alpha masks and colour
// profiles. Each is put together field by field and its pixels are written out by hand from the
// format's definition.
#include "picture/bmp_reader.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.h"
#include "picture/vips_call.h"

namespace trelvo {
namespace {

// The cases below fill these fields by brace list in declaration order, so a field moved or
// inserted shifts their values. `table` and `pixels` go into the file untouched: a row must
// already be padded to four bytes and stand in its stored order.
struct Bmp {
  std::uint32_t header = 40;
  std::int32_t width = 2;
  std::int32_t height = 2;  // negative: top row first
  std::uint32_t bits = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks;  // red, green, blue, alpha
  std::uint32_t colour_space = 0;
  std::string profile;  // after the pixels
  std::string table;    // the stored colour table
  std::string pixels;   // the stored rows

  // Writes the 124-byte header and cuts it to `header` bytes, since the shorter ones are prefixes
  // of it: 16 ends after the bit count, 40 before the masks, 56 after them, 108 before the intent.
  // Only the 12-byte header has a layout of its own, with 16-bit width and height.
  std::string bytes() const {
    std::string info;
    put_le32(info, header);
    if (header == 12) {
      put_le16(info, static_cast<std::uint32_t>(width));
      put_le16(info, static_cast<std::uint32_t>(height));
      put_le16(info, 1);
      put_le16(info, bits);
    } else {
      put_le32(info, static_cast<std::uint32_t>(width));
      put_le32(info, static_cast<std::uint32_t>(height));
      put_le16(info, 1);
      put_le16(info, bits);
      put_le32(info, compression);
      for (int i = 0; i < 5; ++i) put_le32(info, 0);  // size, resolution, colours
      for (std::size_t i = 0; i < 4; ++i) put_le32(info, i < masks.size() ? masks[i] : 0);
      put_le32(info, colour_space);
      info.append(48, '\0');
      put_le32(info, 4);  // intent
      put_le32(info, 0);  // the profile's place, set below
      put_le32(info, static_cast<std::uint32_t>(profile.size()));
      put_le32(info, 0);
      // After a 40-byte header the masks are extra bytes in front of the table: four masks make
      // `info` 56 bytes long, none leave it at 40. Longer headers hold the masks within their own
      // size.
      const std::size_t mask_bytes = 4 * masks.size();
      info.resize(header == 40 ? 40 + mask_bytes : header);
    }
    const auto offset = static_cast<std::uint32_t>(14 + info.size() + table.size());
    if (header >= 124) {
      const std::string place = [&] {
        std::string p;
        // The profile's place is counted from the start of the info header, so the 14 bytes of the
        // file header are left out: 124 + 0 + 4 = 128 for the embedded profile below.
        put_le32(p, static_cast<std::uint32_t>(info.size() + table.size() + pixels.size()));
        return p;
      }();
      // 112 is where the placeholder was written: 56 bytes up to the end of the masks, 4 of colour
      // space, 48 of zeros and 4 of intent. A field added before it moves this number.
      info.replace(112, 4, place);
    }
    std::string out = "BM";
    put_le32(out, static_cast<std::uint32_t>(offset + pixels.size() + profile.size()));
    put_le32(out, 0);
    put_le32(out, offset);
    return out + info + table + pixels + profile;
  }
};

std::string bytes_of(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out += static_cast<char>(v);
  return out;
}

std::string samples_of(const BmpPicture& picture) {
  return std::string(picture.samples.begin(), picture.samples.end());
}

// The callback that read_bmp takes; it ignores both numbers and returns, so it never refuses a
// picture.
void no_limit(std::uint64_t, std::uint64_t) {}

TEST(BmpReader, ReadsEveryLayoutAsItsDefinitionSays) {
  // Two colours, stored blue, green, red and a reserved byte (OS/2 1.x: without it).
  const std::string table = bytes_of({0, 0, 255, 0, 255, 0, 0, 0});  // red, blue
  const std::string table3 = bytes_of({0, 0, 255, 255, 0, 0});
  // 2 x 2 palette rows, bottom row first: bottom blue red, top red blue.
  const std::string indices = bytes_of({0x80, 0, 0, 0, 0x40, 0, 0, 0});  // 1 bit a pixel
  // The stored top row 0x40 starts with bits 0 and 1, which pick entry 0, red, then entry 1, blue;
  // 0x80 gives the reverse for the bottom row.
  const std::string red_blue_blue_red = bytes_of({255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0});
  // Fields of other widths are scaled to 0..255 and rounded. The 5-6-5 pixel 0x8410 holds 16, 32
  // and 16: 16 * 255 / 31 is 131.6, so 132, and 32 * 255 / 63 is 129.5, so 130. The 10-bit red of
  // 512 gives 512 * 255 / 1023 = 127.6, so 128.
  const struct {
    const char* name;
    Bmp bmp;
    int bands;
    std::string samples;  // top row first
  } cases[] = {
      {"OS/2 1.x header, 3-byte table",
       {12, 2, 2, 1, 0, {}, 0, "", table3, indices},
       3,
       red_blue_blue_red},
      {"OS/2 2.x header of 64 bytes",
       {64, 2, 2, 1, 0, {}, 0, "", table, indices},
       3,
       red_blue_blue_red},
      {"OS/2 2.x header of 16 bytes",
       {16, 2, 2, 1, 0, {}, 0, "", table, indices},
       3,
       red_blue_blue_red},
      {"1 bit, top-down",
       {40, 2, -2, 1, 0, {}, 0, "", table, bytes_of({0x40, 0, 0, 0, 0x80, 0, 0, 0})},
       3,
       red_blue_blue_red},
      {"a table of greys is grey",
       {40,
        2,
        1,
        8,
        0,
        {},
        0,
        "",
        bytes_of({10, 10, 10, 0, 200, 200, 200, 0}),
        bytes_of({1, 0, 0, 0})},
       1,
       bytes_of({200, 10})},
      {"16 bits, no bit fields: 5-5-5, the top bit unused",
       {40, 2, 1, 16, 0, {}, 0, "", "", bytes_of({0x1F, 0x80, 0x00, 0x7C})},
       3,
       bytes_of({0, 0, 255, 255, 0, 0})},
      {"16 bits, 5-6-5 fields, v5 header, top-down",
       {124,
        1,
        -2,
        16,
        3,
        {0xF800, 0x07E0, 0x001F},
        0x73524742,
        "",
        "",
        bytes_of({0xE0, 0x07, 0, 0, 0x10, 0x84, 0, 0})},
       3,
       bytes_of({0, 255, 0, 132, 130, 132})},
      {"16 bits, 4-4-4-4 fields with alpha",
       {56, 1, 1, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0, "", "", bytes_of({0x21, 0x83, 0, 0})},
       4,
       bytes_of({0x33, 0x22, 0x11, 0x88})},
      {"32 bits, no bit fields: the fourth byte is not alpha",
       {40, 1, 1, 32, 0, {}, 0, "", "", bytes_of({1, 2, 3, 4})},
       3,
       bytes_of({3, 2, 1})},
      {"32 bits, alpha fields after a 40-byte header",
       {40, 1, 1, 32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0, "", "", bytes_of({1, 2, 3, 4})},
       4,
       bytes_of({3, 2, 1, 4})},
      {"32 bits, an alpha mask that holds nothing everywhere: opaque",
       {108,
        2,
        1,
        32,
        3,
        {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        0,
        "",
        "",
        bytes_of({1, 2, 3, 0, 4, 5, 6, 0})},
       3,
       bytes_of({3, 2, 1, 6, 5, 4})},
      {"32 bits, 10-bit fields",
       {56,
        1,
        1,
        32,
        3,
        {0x3FF00000, 0x000FFC00, 0x000003FF, 0},
        0,
        "",
        "",
        bytes_of({0xFF, 0x03, 0x00, 0x20})},
       3,
       bytes_of({128, 0, 255})},
      {"RLE8 with a move: skipped pixels are transparent",
       {40, 3, 1, 8, 1, {}, 0, "", table, bytes_of({1, 1, 0, 2, 1, 0, 0, 1})},
       4,
       bytes_of({0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the RLE8 case, 1, 1 draws one pixel of entry 1, blue; 0, 2, 1, 0 moves one pixel to the
    // right; 0, 1 ends the picture. The two pixels never drawn come back as four zeros each, which
    // is why that case expects 4 bands.
    const BmpPicture picture = read_bmp(c.bmp.bytes(), no_limit);
    EXPECT_EQ(picture.bands, c.bands);
    EXPECT_EQ(picture.width * picture.height * picture.bands, static_cast<int>(c.samples.size()));
    EXPECT_EQ(samples_of(picture), c.samples);
  }
}

// Both files store their text alike, at the place and size that the header gives. Only the colour
// space value differs, so it alone must decide whether the bytes are a profile.
TEST(BmpReader, CarriesAnEmbeddedProfileAndNeverOpensALinkedOne) {
  const std::string pixel = bytes_of({1, 2, 3, 0});
  Bmp embedded{124, 1, 1, 24, 0, {}, 0x4D424544, "an ICC profile's bytes", "", pixel};
  EXPECT_EQ(read_bmp(embedded.bytes(), no_limit).profile, "an ICC profile's bytes");
  Bmp linked{124, 1, 1, 24, 0, {}, 0x4C494E4B, "/etc/shadow", "", pixel};
  EXPECT_EQ(read_bmp(linked.bytes(), no_limit).profile, "");
}

TEST(BmpReader, RefusesWhatItCannotReadFaithfully) {
  const std::string pixel = bytes_of({1, 2, 3, 0});
  Bmp profile_past_end{124, 1, 1, 24, 0, {}, 0x4D424544, "profile", "", pixel};
  std::string cut = profile_past_end.bytes();
  // Cuts into the profile only: the file has 14 + 124 + 4 + 7 = 149 bytes, the pixel ends at 142
  // and 146 bytes remain, so the rows are whole.
  cut.resize(cut.size() - 3);
  Bmp short_rows{40, 4, 4, 24, 0, {}, 0, "", "", pixel};
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"scattered mask", Bmp{56, 1, 1, 16, 3, {0x0505, 0x00F0, 0x000F}, 0, "", "", pixel}.bytes(),
       "damaged BMP data (a colour mask of scattered bits)"},
      {"CMYK", Bmp{40, 1, 1, 32, 11, {}, 0, "", "", pixel}.bytes(),
       "a BMP in CMYK is not supported"},
      {"64 bits", Bmp{40, 1, 1, 64, 0, {}, 0, "", "", pixel + pixel}.bytes(),
       "a BMP of 64 bits per pixel is not supported"},
      {"OS/2 Huffman", Bmp{64, 8, 1, 1, 3, {}, 0, "", bytes_of({0, 0, 0, 0}), pixel}.bytes(),
       "a BMP in OS/2's Huffman compression is not supported"},
      {"bit fields on 24 bits",
       Bmp{56, 1, 1, 24, 3, {0xFF, 0xFF00, 0xFF0000}, 0, "", "", pixel}.bytes(),
       "damaged BMP data (bit fields on 24 bits per pixel)"},
      {"rows missing", short_rows.bytes(), "damaged BMP data (the pixel data ends early)"},
      {"profile past the end", cut,
       "damaged BMP data (the colour profile lies past the end of the file)"},
      {"unknown header", Bmp{100, 1, 1, 24, 0, {}, 0, "", "", pixel}.bytes(),
       "damaged BMP data (unknown header size 100)"},
      {"no pixels", Bmp{40, 0, 1, 24, 0, {}, 0, "", "", pixel}.bytes(),
       "damaged BMP data (a picture of no pixels)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      read_bmp(c.bytes, no_limit);
      // Reached only when read_bmp returns instead of throwing. An exception other than ImageError
      // is not caught here and fails the whole test.
      ADD_FAILURE() << "read";
    } catch (const ImageError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace trelvo
