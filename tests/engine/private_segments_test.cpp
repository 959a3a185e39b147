// What stands in for a picture without its private metadata, byte by byte: the segments and chunks
// that go and stay, an EXIF block cut down in either byte order, the WebP header that follows the
// chunks left, and data that cannot be read so.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vips/vips8>

#include "bytes.h"
#include "picture/exif_rights.h"
#include "picture/private_segments.h"
#include "picture/vips_blob.h"
#include "picture/vips_call.h"
#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::string value;  // ASCII with its NUL, or a SHORT's two bytes in the block's order
};

// A TIFF structure whose first directory holds `entries`, values over four bytes behind it in
// their order, and then a second directory (as a thumbnail's) of one entry.
std::string tiff_block(bool big, const std::vector<Entry>& entries) {
  const TiffByteOrder order{big};
  std::string out(big ? std::string_view("MM\0*", 4) : std::string_view("II*\0", 4));
  order.put32(out, 8);
  order.put16(out, static_cast<std::uint32_t>(entries.size()));
  std::string values;
  const std::size_t values_at = 8 + 2 + 12 * entries.size() + 4;
  for (const Entry& e : entries) {
    order.put16(out, e.tag);
    order.put16(out, e.type);
    order.put32(out, static_cast<std::uint32_t>(e.type == 3 ? e.value.size() / 2 : e.value.size()));
    if (e.value.size() <= 4) {
      out += e.value + std::string(4 - e.value.size(), '\0');
    } else {
      order.put32(out, static_cast<std::uint32_t>(values_at + values.size()));
      values += e.value;
    }
  }
  order.put32(out, static_cast<std::uint32_t>(values_at + values.size()));
  out += values;
  order.put16(out, 1);
  out += std::string(12, '\1');
  order.put32(out, 0);
  return out;
}

std::string short_value(bool big, std::uint32_t v) {
  std::string out;
  TiffByteOrder{big}.put16(out, v);
  return out;
}

std::string jpeg_segment(unsigned char marker, std::string_view body) {
  std::string segment("\xFF");
  segment += static_cast<char>(marker);
  put_be16(segment, static_cast<std::uint32_t>(body.size() + 2));
  return segment + std::string(body);
}

std::string riff_chunk(std::string_view fourcc, std::string_view data) {
  std::string chunk(fourcc);
  put_le32(chunk, static_cast<std::uint32_t>(data.size()));
  chunk += data;
  if (data.size() % 2 != 0) chunk += '\0';
  return chunk;
}

std::string riff(const std::string& chunks) {
  std::string out("RIFF");
  put_le32(out, static_cast<std::uint32_t>(chunks.size() + 4));
  return out + "WEBP" + chunks;
}

TEST(ExifRights, KeepsOrientationCopyrightAndArtistInTheBlocksOwnByteOrder) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    const std::string artist("Jane Ro", 8);
    const std::string copyright("(c) Jane\0Studio", 16);
    const std::string block = tiff_block(big, {{0x010F, 2, std::string("Canon", 6)},
                                               {0x0112, 3, short_value(big, 6)},
                                               {0x013B, 2, artist},
                                               {0x8298, 2, copyright},
                                               {0x8769, 4, std::string("\0\0\0\x40", 4)}});
    // The three entries in tag order, their values behind them, and no further directory.
    const std::string expected = tiff_block(
        big, {{0x0112, 3, short_value(big, 6)}, {0x013B, 2, artist}, {0x8298, 2, copyright}});
    const std::string kept = exif_keeping_rights(block);
    EXPECT_EQ(kept, expected.substr(0, 8 + 2 + 3 * 12) + std::string(4, '\0') + artist + copyright);
    EXPECT_LT(kept.size(), block.size());
  }
  EXPECT_EQ(exif_keeping_rights(tiff_block(false, {{0x010F, 2, std::string("Canon", 6)}})), "");
}

TEST(ExifRights, RefusesBlocksItCannotReadOrThatWouldGrow) {
  std::string outside = tiff_block(false, {{0x0112, 3, short_value(false, 6)}});
  outside[4] = '\x7F';  // the first directory far past the end
  // Artist and copyright share their bytes, so that written apart they take more room.
  std::string shared = tiff_block(
      false, {{0x013B, 2, std::string("Jane Roe", 9)}, {0x8298, 2, std::string("Jane Roe", 9)}});
  shared.replace(8 + 2 + 12 + 8, 4, shared.substr(8 + 2 + 8, 4));
  shared.resize(shared.size() - 18 - 9);
  for (const std::string& block : {std::string("JFIF\0\0\0\0", 8), outside, shared}) {
    EXPECT_THROW(exif_keeping_rights(block), ImageError);
  }
}

class PrivateSegments : public ::testing::Test {
 protected:
  // A JPEG from libvips without metadata: SOI, then its tables, frame and scan to EOI.
  static std::string plain_jpeg() {
    return blob_bytes(UniqueBlob(
        testing::photo_like(64, 48).jpegsave_buffer(vips::VImage::option()->set("strip", true))));
  }
};

TEST_F(PrivateSegments, AJpegKeepsJfifWithoutThumbnailTheProfileAdobeAndRightsAlone) {
  const std::string jpeg = plain_jpeg();
  ASSERT_EQ(jpeg.substr(2, 2), "\xFF\xDB");
  const std::string tables = jpeg.substr(2);               // DQT on to EOI
  const std::string jfif("JFIF\0\1\2\0\0\1\0\1\0\0", 14);  // no thumbnail: 0 x 0
  std::string jfif_thumbnail = jfif;
  jfif_thumbnail[12] = jfif_thumbnail[13] = 2;
  jfif_thumbnail += std::string(2 * 2 * 3, '\x7F');
  const std::string icc = jpeg_segment(0xE2, std::string("ICC_PROFILE\0\1\1profile", 21));
  const std::string adobe = jpeg_segment(0xEE, std::string("Adobe\0\x64\0\0\0\0\1", 12));
  const std::string exif =
      tiff_block(false, {{0x010F, 2, std::string("Canon", 6)}, {0x0112, 3, short_value(false, 6)}});
  const std::string input =
      "\xFF\xD8" + jpeg_segment(0xE0, jfif_thumbnail) +
      jpeg_segment(0xE0, std::string("JFXX\0\x10thumb", 11)) +
      jpeg_segment(0xE1, std::string("Exif\0\0", 6) + exif) +
      jpeg_segment(0xE1, "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') + "<x/>") + icc +
      jpeg_segment(0xE2, "MPF" + std::string(1, '\0') + "II*") + adobe +
      jpeg_segment(0xED, "Photoshop 3.0") + jpeg_segment(0xFE, "shot at home") + tables +
      "\xFF\xD8 a preview after the end";
  const std::string expected =
      "\xFF\xD8" + jpeg_segment(0xE0, jfif) +
      jpeg_segment(0xE1, std::string("Exif\0\0", 6) + exif_keeping_rights(exif)) + icc + adobe +
      tables;
  EXPECT_EQ(without_private_segments(input), expected);
  EXPECT_EQ(without_private_segments(jpeg), std::nullopt);
}

TEST_F(PrivateSegments, PngAndWebpKeepTheirPictureChunksWithTheHeaderThatFollows) {
  const std::string png = blob_bytes(UniqueBlob(
      testing::photo_like(32, 24).pngsave_buffer(vips::VImage::option()->set("strip", true))));
  const std::size_t iend = png.size() - 12;
  const std::string text = std::string("\0\0\0\x05tEXtA\0Jane", 13) + "crc!";
  const std::string with_text =
      png.substr(0, 33) + text + png.substr(33, iend - 33) + text + png.substr(iend) + "trailer";
  EXPECT_EQ(without_private_segments(with_text), png);

  const std::string vp8 = riff_chunk("VP8 ", "not decoded here");
  const std::string vp8x_flags = std::string(1, '\x2C') + std::string(9, '\0');  // ICC EXIF XMP
  const std::string iccp = riff_chunk("ICCP", "profile");
  const std::string webp =
      riff(riff_chunk("VP8X", vp8x_flags) + iccp +
           riff_chunk("EXIF", tiff_block(false, {{0x010F, 2, std::string("Canon", 6)}})) + vp8 +
           riff_chunk("XMP ", "<x/>") + riff_chunk("ZZZZ", "odd"));
  const std::string expected =
      riff(riff_chunk("VP8X", std::string(1, '\x20') + std::string(9, '\0')) + iccp + vp8);
  EXPECT_EQ(without_private_segments(webp), expected);

  // An EXIF chunk behind JPEG's prefix, as some writers copy it, keeps the prefix and its flag;
  // the profile's flag is not the stand-in's to change.
  const std::string prefix("Exif\0\0", 6);
  const std::string oriented =
      tiff_block(false, {{0x010F, 2, std::string("Canon", 6)}, {0x0112, 3, short_value(false, 6)}});
  EXPECT_EQ(without_private_segments(
                riff(riff_chunk("VP8X", vp8x_flags) + riff_chunk("EXIF", prefix + oriented) + vp8)),
            riff(riff_chunk("VP8X", std::string(1, '\x28') + std::string(9, '\0')) +
                 riff_chunk("EXIF", prefix + exif_keeping_rights(oriented)) + vp8));
}

TEST_F(PrivateSegments, RefusesWhatCannotBeReadAndFormatsWhoseMetadataStay) {
  const std::string jpeg = plain_jpeg();
  const std::string rows[] = {
      jpeg.substr(0, jpeg.size() - 2),                            // no end of image
      "\xFF\xD8" + jpeg_segment(0xFE, "comment").substr(0, 8),    // a segment past the end
      std::string("\x89PNG\r\n\x1A\n\0\0\0\x40IHDR", 16),         // a chunk past the end
      riff(riff_chunk("VP8 ", "data")).substr(0, 18),             // the RIFF size past the end
      tiff_block(false, {{0x010F, 2, std::string("Canon", 6)}}),  // a TIFF with a camera's name
      std::string("II*\0\x0A\0\0\0\0\0\x05\0\0\0", 14),           // a directory past the end
      "GIF89a",
  };
  for (const std::string& row : rows) {
    EXPECT_THROW(without_private_segments(row), ImageError) << row.substr(0, 8);
  }
}

}  // namespace
}  // namespace trelvo
