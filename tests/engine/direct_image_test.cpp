// The direct-image route end to end: real files in, real files out, read back by readers that
// are not the engine's (Pillow, libheif's own tool, ImageMagick).
#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "picture/vips_blob.h"
#include "tests/support/colour_profiles.h"
#include "tests/support/fixtures.h"
#include "tests/support/judges.h"
#include "tests/support/single_file.h"
#include "tests/support/tools.h"
#include "trelvo/engine/compress.h"
#include "trelvo/engine/paths.h"

namespace trelvo {
namespace {

using ::testing::HasSubstr;
using trelvo::testing::command_output;
using trelvo::testing::fixture;
using trelvo::testing::photo_like;
using trelvo::testing::photo_like_rgba;
using trelvo::testing::read_bytes;
using trelvo::testing::TempDir;
using trelvo::testing::write_bytes;
using vips::VImage;

// Encodes with the saver that `suffix` selects, such as ".heic[compression=hevc]"; ".bmp" with
// ImageMagick's command, which writes a 32-bit BMP with alpha masks for a picture with alpha.
std::string encoded(const VImage& image, const char* suffix) {
  if (std::string_view(suffix) == ".bmp") {
    const TempDir dir;
    const std::string png = dir.file("picture.png");
    image.pngsave(png.c_str());
    return command_output("convert '" + png + "' BMP:-");
  }
  void* data = nullptr;
  std::size_t size = 0;
  image.write_to_buffer(suffix, &data, &size);
  std::string bytes(static_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

CompressionResult compress(const std::string& path, int quality, int max_size) {
  const CompressionResult r = compress_single_file(path, quality, max_size);
  EXPECT_TRUE(r.success) << path << ": " << r.error.value_or("");
  return r;
}

TEST(DirectImage, EveryKindIsFittedAndWrittenInItsOwnFormat) {
  TempDir dir;
  const VImage photo = photo_like(1600, 1200);
  const struct {
    const char* name;
    const char* format;  // as the judge names it
    const char* saver;
  } kinds[] = {
      {"a.jpg", "JPEG", ".jpg[Q=95]"},
      {"b.JPEG", "JPEG", ".jpg[Q=95]"},
      {"c.png", "PNG", ".png"},
      {"d.webp", "WEBP", ".webp[Q=95]"},
      {"e.tif", "TIFF", ".tif"},
      {"f.tiff", "TIFF", ".tif[compression=lzw]"},
      {"g.bmp", "BMP", ".bmp"},
      {"h.heic", "HEIF", ".heic[compression=hevc]"},
      {"i.HEIF", "HEIF", ".heic[compression=hevc]"},
      {"j.hif", "HEIF", ".heic[compression=hevc]"},
  };
  for (const auto& k : kinds) {
    const std::string path = dir.file(k.name);
    write_bytes(path, encoded(photo, k.saver));
    const std::string before = read_bytes(path);

    const CompressionResult r = compress(path, 60, 1280);
    ASSERT_TRUE(r.success);
    EXPECT_EQ(*r.output, output_path_for(path));
    EXPECT_EQ(r.orig_size, before.size());
    EXPECT_EQ(r.new_size, std::filesystem::file_size(std::filesystem::u8path(*r.output)));
    EXPECT_EQ(read_bytes(path), before) << "input changed: " << k.name;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(*r.output + ".tmp")));

    // Read back by decoders that are not the engine's.
    const testing::PictureVerdict copy = testing::judge_picture(path, *r.output);
    ASSERT_TRUE(copy.decoded) << k.name;
    EXPECT_EQ(copy.format, k.format) << k.name;
    EXPECT_EQ(copy.width, 1280) << k.name;
    EXPECT_EQ(copy.height, 960) << k.name;
    EXPECT_LT(copy.mean_difference, 6.0) << k.name;
  }
}

// TIFF tag 259 (Compression) of the first directory; 7 is JPEG.
int tiff_compression(const std::string& bytes) {
  const bool le = bytes[0] == 'I';
  const auto u16 = [&](std::size_t at) {
    const auto b0 = static_cast<unsigned char>(bytes[at]),
               b1 = static_cast<unsigned char>(bytes[at + 1]);
    return le ? b0 | (b1 << 8) : (b0 << 8) | b1;
  };
  const auto u32 = [&](std::size_t at) {
    return le ? u16(at) | (static_cast<std::size_t>(u16(at + 2)) << 16)
              : (static_cast<std::size_t>(u16(at)) << 16) | u16(at + 2);
  };
  const std::size_t ifd = u32(4);
  for (int i = 0, n = u16(ifd); i < n; ++i) {
    const std::size_t entry = ifd + 2 + 12 * static_cast<std::size_t>(i);
    if (u16(entry) == 259) return u16(entry + 8);
  }
  return -1;
}

TEST(DirectImage, ModeRulesPerEncoder) {
  TempDir dir;
  const VImage rgba = photo_like_rgba(300, 200);
  const VImage grey = photo_like(300, 200).colourspace(VIPS_INTERPRETATION_B_W);
  const struct {
    const char* name;
    VImage source;
    const char* saver;
    int bands;
  } cases[] = {
      {"alpha.tif", rgba, ".tif", 3},
      {"grey.tif", grey, ".tif", 1},
      {"grey.heic", grey, ".heic[compression=hevc]", 3},
      {"alpha.heic", rgba, ".heic[compression=hevc]", 4},
      {"alpha.webp", rgba, ".webp", 4},
      {"alpha.png", rgba, ".png", 4},
      {"alpha.bmp", rgba, ".bmp", 4},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    write_bytes(path, encoded(c.source, c.saver));
    const CompressionResult r = compress(path, 60, 0);
    ASSERT_TRUE(r.success);
    EXPECT_EQ(testing::judge_picture(path, *r.output).bands, c.bands) << c.name;
  }
  for (const char* name : {"alpha.tif", "grey.tif"}) {
    EXPECT_EQ(tiff_compression(read_bytes(output_path_for(dir.file(name)))), 7) << name;
  }
}

TEST(DirectImage, ContentDecidesTheDecoder) {
  TempDir dir;
  // A .png that holds JPEG data is written as a PNG.
  const std::string png_named = dir.file("really_jpeg.png");
  photo_like(200, 100).jpegsave(png_named.c_str());
  const CompressionResult ok = compress(png_named, 60, 0);
  ASSERT_TRUE(ok.success);
  EXPECT_EQ(testing::judge_picture(png_named, *ok.output).format, "PNG");

  // A .jpg that holds a PNG with alpha fails with the encoder's refusal.
  const std::string jpg_named = dir.file("really_png.jpg");
  write_bytes(jpg_named, blob_bytes(UniqueBlob(photo_like_rgba(50, 50).pngsave_buffer())));
  const CompressionResult bad = compress_single_file(jpg_named, 60, 0);
  EXPECT_FALSE(bad.success);
  EXPECT_EQ(bad.error, "cannot write mode RGBA as JPEG");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(output_path_for(jpg_named))));

  // CMYK without a profile behind the name of an RGB kind becomes RGB without the generic press
  // profile that libvips converts it through, which would misdescribe the copy's pixels.
  const std::vector<std::string> cmyk_names = {"cmyk.heic", "cmyk.bmp", "cmyk.png"};
  std::vector<std::string> cmyk_copies;
  for (const std::string& name : cmyk_names) {
    const std::string path = dir.file(name);
    photo_like(200, 100)
        .colourspace(VIPS_INTERPRETATION_CMYK)
        .jpegsave(path.c_str(), VImage::option()->set("strip", true));
    const CompressionResult r = compress(path, 60, 0);
    ASSERT_TRUE(r.success);
    cmyk_copies.push_back(*r.output);
  }
  const std::vector<testing::PictureFacts> cmyk_facts = testing::picture_facts(cmyk_copies);
  for (std::size_t i = 0; i < cmyk_names.size(); ++i) {
    ASSERT_TRUE(cmyk_facts[i].read) << cmyk_names[i];
    EXPECT_EQ(cmyk_facts[i].bands, 3) << cmyk_names[i];
    EXPECT_EQ(cmyk_facts[i].icc, "") << cmyk_names[i];
  }

  // Other formats behind an image extension fail like undecodable pictures.
  for (const char* content : {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "P6\n1 1\n255\nabc",
                              "%PDF-1.4\n1 0 obj<<>>endobj\n", "GIF89a\x01\0\x01\0"}) {
    const std::string path = dir.file("disguised.jpg");
    write_bytes(path, content);
    const CompressionResult r = compress_single_file(path, 60, 0);
    EXPECT_FALSE(r.success) << content;
    EXPECT_EQ(r.error, "not a JPEG, PNG, WebP, TIFF, BMP or HEIF picture");
  }
}

// Appends a private ancillary chunk before IEND so that the file has exactly `size` bytes.
std::string png_of_size(const VImage& image, std::size_t size) {
  std::string png = blob_bytes(UniqueBlob(image.pngsave_buffer()));
  const std::size_t iend = png.size() - 12;
  const std::size_t pad = size - png.size() - 12;
  std::string chunk;
  for (int i = 3; i >= 0; --i) chunk += static_cast<char>((pad >> (8 * i)) & 0xFF);
  chunk += "trVp" + std::string(pad, 'x');
  const auto crc = static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(pad + 4)));
  for (int i = 3; i >= 0; --i) chunk += static_cast<char>((crc >> (8 * i)) & 0xFF);
  png.insert(iend, chunk);
  return png;
}

bool is_palette_png(const std::string& path) {
  const std::string bytes = read_bytes(path);
  return bytes.size() > 25 && bytes[25] == 3;  // IHDR colour type 3
}

TEST(DirectImage, PngRuleReducesToAPaletteForLargeSourcesOrAnyLimit) {
  TempDir dir;
  const VImage picture = photo_like(200, 150);
  const struct {
    std::size_t size;
    int max_size;
    bool palette;
  } cases[] = {{307200, 0, false}, {307201, 0, true}, {0, 1280, true}, {0, 0, false}};
  for (const auto& c : cases) {
    const std::string path = dir.file("p.png");
    write_bytes(path, c.size ? png_of_size(picture, c.size)
                             : blob_bytes(UniqueBlob(picture.pngsave_buffer())));
    if (c.size) {
      ASSERT_EQ(std::filesystem::file_size(path), c.size);
    }
    const CompressionResult r = compress(path, 60, c.max_size);
    ASSERT_TRUE(r.success);
    EXPECT_EQ(is_palette_png(*r.output), c.palette) << c.size << " / " << c.max_size;
    EXPECT_EQ(testing::picture_facts(*r.output).width, 200);
    if (!c.palette) {
      EXPECT_EQ(testing::visible_samples_apart(path, *r.output), 0.0) << "not lossless";
    }
  }
}

TEST(DirectImage, PngSuiteRoundTripsLosslesslyWithoutALimit) {
  TempDir dir;
  for (const char* name : {"basn0g01.png", "basn0g16.png", "basn3p08.png", "tbbn3p08.png",
                           "basi0g01.png", "basn4a16.png", "basn6a16.png", "basn3p01.png"}) {
    const std::string path = dir.file(name);
    // Pillow reads 16-bit grey with alpha by the high bytes, the engine rounds: a level apart.
    const double bound = std::string_view(name) == "basn4a16.png" ? 1.5 : 0.5;
    std::filesystem::copy_file(fixture(std::string("png/") + name), path);
    const CompressionResult r = compress(path, 60, 0);
    ASSERT_TRUE(r.success) << name;
    // 16-bit colour comes down to 8 bits; the colour under fully transparent pixels does not
    // count.
    EXPECT_LT(testing::visible_samples_apart(path, *r.output), bound) << name;
  }
  // With a limit set the palette reduction handles every mode.
  for (const char* name : {"basn0g16.png", "basn4a08.png", "basn6a16.png", "basn0g01.png"}) {
    const std::string path = dir.file(std::string("lim_") + name);
    std::filesystem::copy_file(fixture(std::string("png/") + name), path);
    EXPECT_TRUE(compress(path, 60, 1024).success) << name;
  }
}

TEST(DirectImage, KeepsOrientationAndColourProfileButDropsOtherMetadata) {
  TempDir dir;
  for (const char* name : {"Landscape_6.jpg", "empty_gps_ifd.jpg"}) {
    const std::string path = dir.file(name);
    std::filesystem::copy_file(fixture(std::string("jpeg/") + name), path);
    const CompressionResult r = compress(path, 60, 300);
    ASSERT_TRUE(r.success);
    const std::vector<testing::PictureFacts> facts = testing::picture_facts({path, *r.output});
    const testing::PictureFacts& in = facts[0];
    const testing::PictureFacts& out = facts[1];
    ASSERT_TRUE(out.read) << name;
    EXPECT_EQ(out.orientation, 6) << name;
    EXPECT_EQ(out.icc, in.icc) << name;
    for (const int tag : {0x010F, 0x0110, 0x0132}) {  // Make, Model, DateTime
      EXPECT_THAT(out.exif_tags, ::testing::Not(::testing::Contains(tag))) << name;
    }
  }
  // A source without EXIF gets none: the encoder would add a block of its own.
  const std::string plain = dir.file("plain.jpg");
  photo_like(400, 300).jpegsave(plain.c_str(), VImage::option()->set("strip", true));
  ASSERT_EQ(read_bytes(plain).find(std::string("Exif\0\0", 6)), std::string::npos);
  const CompressionResult plain_copy = compress(plain, 60, 200);
  ASSERT_TRUE(plain_copy.success);
  EXPECT_EQ(read_bytes(*plain_copy.output).find(std::string("Exif\0\0", 6)), std::string::npos);
  EXPECT_EQ(testing::picture_facts(*plain_copy.output).width, 200);
  const std::string plain_heif = dir.file("plain.heic");
  photo_like(64, 48).heifsave(
      plain_heif.c_str(),
      VImage::option()->set("strip", true)->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
  ASSERT_EQ(read_bytes(plain_heif).find("Exif"), std::string::npos);
  const CompressionResult heif_copy = compress(plain_heif, 60, 0);
  ASSERT_TRUE(heif_copy.success);
  EXPECT_EQ(read_bytes(*heif_copy.output).find("Exif"), std::string::npos);

  // A CMYK JPEG keeps its colour space and profile.
  const std::string cmyk = dir.file("cmyk.jpg");
  photo_like(400, 300).icc_transform("cmyk").jpegsave(cmyk.c_str());
  const CompressionResult r = compress(cmyk, 60, 200);
  ASSERT_TRUE(r.success);
  const testing::PictureFacts out = testing::picture_facts(*r.output);
  EXPECT_EQ(out.mode, "CMYK");
  EXPECT_NE(out.icc, "");
}

TEST(DirectImage, DamagedDataFailsInsteadOfPaddingWithGrey) {
  TempDir dir;
  const VImage photo = photo_like(800, 600);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut.jpg", blob_bytes(UniqueBlob(photo.jpegsave_buffer()))},
      {"cut.png", blob_bytes(UniqueBlob(photo.pngsave_buffer()))},
      {"cut.webp", blob_bytes(UniqueBlob(photo.webpsave_buffer()))},
      {"cut.tif", blob_bytes(UniqueBlob(photo.tiffsave_buffer()))},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    write_bytes(path, c.bytes.substr(0, c.bytes.size() / 2));
    // An earlier good copy must survive the failure.
    write_bytes(output_path_for(path), "earlier copy");
    const CompressionResult r = compress_single_file(path, 60, 0);
    EXPECT_FALSE(r.success) << c.name;
    EXPECT_FALSE(r.error.value_or("").empty());
    EXPECT_EQ(read_bytes(output_path_for(path)), "earlier copy") << c.name;
  }
}

// How a person would see a picture, as an independent decoder shows it: converted to sRGB
// (through the embedded profile, if there is one), over a white page, at 48 x 48. ImageMagick, or
// PIL where ImageMagick cannot read the kind (tiled JPEG TIFF).
enum class Oracle { kImageMagick, kPil };

VImage seen(const std::string& path, Oracle oracle) {
  const std::string rgb =
      oracle == Oracle::kImageMagick
          ? command_output("convert '" + path +
                           "[0]' -background white -alpha remove -alpha off -colorspace sRGB "
                           "-resize 48x48! -depth 8 rgb:- "
                           "2>/dev/null")
          : command_output(
                "/usr/bin/python3 -c 'import sys; from PIL import Image; "
                "im = Image.open(sys.argv[1]).convert(\"RGB\").resize((48, 48)); "
                "sys.stdout.buffer.write(im.tobytes())' '" +
                path + "'");
  if (rgb.size() != 48 * 48 * 3) throw std::runtime_error("unexpected decode of " + path);
  return VImage(
             vips_image_new_from_memory_copy(rgb.data(), rgb.size(), 48, 48, 3, VIPS_FORMAT_UCHAR))
      .cast(VIPS_FORMAT_FLOAT);
}

// The mean difference in levels that a person would notice as another colour or a lost picture.
constexpr double SEEN_BOUND = 6.0;

// How many pixels ImageMagick sees differently in two pictures of one size.
long magick_pixels_apart(const std::string& a, const std::string& b) {
  const std::string out =
      command_output("compare -metric AE '" + a + "' '" + b + "' null: 2>&1; true");
  return std::stol(out);
}

// The BMP suite through the engine's own decoder. Every file that ImageMagick reads too gets a
// lossless copy of ImageMagick's very pixels. Where the two part, the engine follows the suite's
// notes: pixels that an RLE stream skips are transparent, the fourth byte of an uncompressed
// 32-bit pixel is not alpha, and 4-bit fields reach full white; ImageMagick does not read 2-bit
// pictures nor alpha bit fields at all. Each file also fits a limit and stays a BMP.
TEST(DirectImage, BmpSuiteDecodesAsOtherReadersDo) {
  const struct {
    const char* name;
    const char* refusal;  // nullptr: a copy; "": a copy whose pixels ImageMagick reads otherwise
  } parted[] = {
      {"q_rgb24jpeg.bmp", "a BMP that holds a JPEG stream is not supported"},
      {"q_rgb24png.bmp", "a BMP that holds a PNG stream is not supported"},
      {"q_pal4rletrns.bmp", ""},
      {"q_pal8rletrns.bmp", ""},
      {"q_rgb32fakealpha.bmp", ""},
      {"q_rgba16_4444.bmp", ""},
      {"q_pal2.bmp", ""},
      {"q_rgba32abf.bmp", ""},
  };
  TempDir dir;
  int same = 0;
  std::vector<std::string> fitted_copies;
  for (const auto& entry : std::filesystem::directory_iterator(fixture("bmp"))) {
    if (entry.path().extension() != ".bmp") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    std::filesystem::copy_file(entry.path(), path);
    const char* refusal = nullptr;
    for (const auto& p : parted) {
      if (name == p.name) refusal = p.refusal;
    }
    const CompressionResult lossless = compress_single_file(path, 60, 0);
    if (refusal != nullptr && *refusal != '\0') {
      EXPECT_EQ(lossless.error, refusal);
      continue;
    }
    ASSERT_TRUE(lossless.success) << lossless.error.value_or("");
    if (refusal == nullptr) {
      EXPECT_EQ(magick_pixels_apart(path, *lossless.output), 0);
      ++same;
    }
    if (name.find("rletrns") != std::string::npos) {
      const testing::PictureFacts copy = testing::picture_facts(*lossless.output);
      ASSERT_EQ(copy.bands, 4);
      EXPECT_EQ(copy.alpha_min, 0) << "skipped pixels are transparent";
    }
    const CompressionResult fitted = compress_single_file(path, 60, 100);
    ASSERT_TRUE(fitted.success) << fitted.error.value_or("");
    fitted_copies.push_back(*fitted.output);
  }
  EXPECT_EQ(same, 22);
  const std::vector<testing::PictureFacts> fitted = testing::picture_facts(fitted_copies);
  for (std::size_t i = 0; i < fitted.size(); ++i) {
    SCOPED_TRACE(fitted_copies[i]);
    EXPECT_EQ(fitted[i].format, "BMP");
    EXPECT_LE(std::max(fitted[i].width, fitted[i].height), 100);
  }
}

// A PNG put together chunk by chunk, so that each fault can be placed where a damaged file has it.
struct PngParts {
  std::string ihdr_data;
  std::string idat_data;
  std::string extra;  // chunks between IHDR and IDAT
  std::uint32_t ihdr_crc_flip = 0;
  std::uint32_t idat_crc_flip = 0;
  std::int64_t idat_length_change = 0;
};

std::string be32(std::uint32_t v) {
  std::string out;
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

std::string png_chunk(const std::string& type, const std::string& data, std::uint32_t crc_flip = 0,
                      std::int64_t length_change = 0) {
  const std::string body = type + data;
  const auto crc = static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  return be32(static_cast<std::uint32_t>(static_cast<std::int64_t>(data.size()) + length_change)) +
         body + be32(crc ^ crc_flip);
}

// 64 x 48 RGB rows of a gradient, filtered with "none".
std::string gradient_rows() {
  std::string raw;
  for (int y = 0; y < 48; ++y) {
    raw += '\0';
    for (int x = 0; x < 64 * 3; ++x) raw += static_cast<char>((x * 4 + y) & 0xFF);
  }
  return raw;
}

std::string zlib_of(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  ::compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

PngParts good_png_parts() {
  PngParts p;
  p.ihdr_data = be32(64) + be32(48) + std::string("\x08\x02\0\0\0", 5);
  p.idat_data = zlib_of(gradient_rows());
  return p;
}

std::string png_of(const PngParts& p) {
  return std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", p.ihdr_data, p.ihdr_crc_flip) +
         p.extra + png_chunk("IDAT", p.idat_data, p.idat_crc_flip, p.idat_length_change) +
         png_chunk("IEND", "");
}

struct DamagedCase {
  const char* name;
  std::string bytes;
  const char* message;
};

std::vector<DamagedCase> damaged_pngs() {
  std::vector<DamagedCase> cases;
  {
    PngParts p = good_png_parts();
    p.idat_data[p.idat_data.size() - 2] ^= 0x5A;  // the zlib stream's Adler-32
    cases.push_back({"adler.png", png_of(p), "damaged PNG data (incorrect data check)"});
  }
  {
    PngParts p = good_png_parts();
    p.idat_crc_flip = 0x10;
    cases.push_back({"idat_crc.png", png_of(p), "damaged PNG data (bad CRC in the IDAT chunk)"});
  }
  {
    PngParts p = good_png_parts();
    p.ihdr_crc_flip = 0x10;
    cases.push_back({"ihdr_crc.png", png_of(p), "damaged PNG data (bad CRC in the IHDR chunk)"});
  }
  {
    PngParts p = good_png_parts();
    p.idat_length_change = 10'000'000;
    cases.push_back({"idat_long.png", png_of(p),
                     "damaged PNG data (the IDAT chunk runs past the end of the file)"});
  }
  {
    PngParts p = good_png_parts();
    p.idat_data = zlib_of(gradient_rows() + std::string(4096, '\0'));
    cases.push_back({"idat_extra.png", png_of(p), "damaged PNG data (too much image data)"});
  }
  {
    // The decoder fails on these rows as well, with words of its own.
    PngParts p = good_png_parts();
    p.idat_data.resize(p.idat_data.size() / 2);
    cases.push_back({"idat_short.png", png_of(p), "damaged PNG data (the image data ends early)"});
  }
  {
    // Without IEND, the file must still hold the whole image, and end where a chunk ends.
    PngParts p = good_png_parts();
    p.idat_data.resize(p.idat_data.size() / 2);
    const std::string cut = png_of(p);
    cases.push_back({"idat_short_no_iend.png", cut.substr(0, cut.size() - 12),
                     "damaged PNG data (the image data ends early)"});
    const std::string whole = png_of(good_png_parts());
    cases.push_back({"no_iend_trailing.png", whole.substr(0, whole.size() - 12) + "junk",
                     "damaged PNG data (the file ends before the IEND chunk)"});
  }
  {
    // A text chunk that claims 1.8 GB in a file of about a hundred bytes.
    PngParts p = good_png_parts();
    p.extra = be32(1'800'000'000) + "zTXt" + std::string("k\0\0xxxxxxxx", 11);
    cases.push_back({"huge_text.png", png_of(p),
                     "damaged PNG data (the zTXt chunk runs past the end of the file)"});
  }
  return cases;
}

std::string le32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// A 16 x 8 BMP of 8 bits per pixel with a 16-colour table and the given pixel data.
std::string bmp_of(std::uint32_t compression, const std::string& pixels) {
  std::string palette;
  for (int i = 0; i < 16; ++i) palette += le32(static_cast<std::uint32_t>(i * 0x0F1020));
  const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(palette.size());
  const std::string info = le32(40) + le32(16) + le32(8) + std::string("\x01\0\x08\0", 4) +
                           le32(compression) + le32(static_cast<std::uint32_t>(pixels.size())) +
                           le32(2835) + le32(2835) + le32(16) + le32(0);
  return "BM" + le32(offset + static_cast<std::uint32_t>(pixels.size())) + le32(0) + le32(offset) +
         info + palette + pixels;
}

std::vector<DamagedCase> damaged_bmps_and_tiffs() {
  std::string rows;
  for (int i = 0; i < 16 * 8; ++i) rows += static_cast<char>(i % 16);
  std::string past = rows;
  past[37] = static_cast<char>(200);
  std::string rle;  // one run of 16 pixels per row
  for (int y = 0; y < 8; ++y)
    rle += std::string("\x10", 1) + static_cast<char>(y) + std::string(2, '\0');
  std::string long_run = rle;
  long_run[4] = static_cast<char>(40);
  const std::string unended = rle.substr(0, rle.size() - 4);

  // An uncompressed 8-bit RGB TIFF whose header claims 16 bits per sample.
  const std::string tiff = blob_bytes(UniqueBlob(photo_like(96, 64).tiffsave_buffer()));
  std::string wide = tiff;
  const std::size_t bps = wide.find(std::string("\x08\0\x08\0\x08\0", 6));
  for (std::size_t i = 0; i < 3; ++i) wide[bps + 2 * i] = 16;

  // An uncompressed RGBA TIFF of one strip whose StripByteCounts claims 100 bytes: libtiff reads
  // it only with a warning, and guesses the strip's length.
  std::string bogus_counts = blob_bytes(UniqueBlob(photo_like_rgba(96, 64).tiffsave_buffer()));
  const std::size_t counts = bogus_counts.find(std::string("\x17\x01\x04\0\x01\0\0\0", 8));
  bogus_counts.replace(counts + 8, 4, le32(100));

  return {
      {"past_palette.bmp", bmp_of(0, past),
       "damaged BMP data (colour index 200 past the palette of 16 colours)"},
      {"long_run.bmp", bmp_of(1, long_run + std::string("\0\x01", 2)),
       "damaged BMP data (an RLE run goes past the picture)"},
      {"unended.bmp", bmp_of(1, unended),
       "damaged BMP data (the RLE data ends before its end mark)"},
      {"wide.tif", wide, nullptr},
      // After the BMPs: ImageMagick, which reads them, has TIFF handlers of its own.
      {"bogus_counts.tif", bogus_counts,
       "damaged TIFF data (Bogus \"StripByteCounts\" field, ignoring and calculating from "
       "imagelength)"},
  };
}

TEST(DirectImage, DamagedPicturesFailTheSameWayEveryTimeAndWriteNothing) {
  TempDir dir;
  std::vector<DamagedCase> cases = damaged_pngs();
  for (DamagedCase& c : damaged_bmps_and_tiffs()) cases.push_back(std::move(c));
  for (const DamagedCase& c : cases) {
    const std::string path = dir.file(c.name);
    write_bytes(path, c.bytes);
    std::string first_message;
    for (int run = 0; run < 3; ++run) {
      const CompressionResult r = compress_single_file(path, 60, 0);
      EXPECT_FALSE(r.success) << c.name;
      if (c.message != nullptr) {
        EXPECT_EQ(r.error, c.message) << c.name << " run " << run;
      } else {
        EXPECT_THAT(r.error.value_or(""), ::testing::StartsWith("damaged TIFF data (")) << c.name;
      }
      if (run == 0) first_message = r.error.value_or("");
      EXPECT_EQ(r.error.value_or(""), first_message) << c.name << " run " << run;
      EXPECT_FALSE(std::filesystem::exists(output_path_for(path))) << c.name;
      EXPECT_FALSE(std::filesystem::exists(output_path_for(path) + ".tmp")) << c.name;
    }
  }
  // The undamaged originals of those rows go through.
  std::string rows;
  for (int i = 0; i < 16 * 8; ++i) rows += static_cast<char>(i % 16);
  const std::string good_png = dir.file("good.png");
  write_bytes(good_png, png_of(good_png_parts()));
  const std::string good_bmp = dir.file("good.bmp");
  write_bytes(good_bmp, bmp_of(0, rows));
  // Some writers (LibreOffice's own templates hold such pictures) leave IEND out of a whole PNG,
  // which every reader shows.
  const std::string whole = png_of(good_png_parts());
  const std::string no_iend = dir.file("no_iend.png");
  write_bytes(no_iend, whole.substr(0, whole.size() - 12));
  for (const std::string& good : {good_png, good_bmp}) EXPECT_TRUE(compress(good, 60, 0).success);
  ASSERT_TRUE(compress(no_iend, 60, 0).success);
  const testing::PictureVerdict copy = testing::judge_picture(good_png, output_path_for(no_iend));
  EXPECT_TRUE(copy.decoded);
  EXPECT_EQ(copy.mean_difference, 0.0);
}

// Pictures that PIL writes into `folder`: three frames of flat colour as an animated PNG, an
// animated WebP, the first frame alone as a still PNG and WebP, and a TIFF with a private tag
// that libtiff does not know.
void write_pil_pictures(const TempDir& folder) {
  const std::string script = folder.file("make.py");
  write_bytes(script, R"(import sys
from PIL import Image
out = sys.argv[1] + "/"
frames = [Image.new("RGB", (48, 32), c) for c in ((200, 40, 40), (40, 200, 40), (40, 40, 200))]
rest = frames[1:]
frames[0].save(out + "moving.png", save_all=True, append_images=rest, duration=100, loop=0)
frames[0].save(out + "moving.webp", save_all=True, append_images=rest, duration=100, lossless=True)
frames[0].save(out + "still.png")
frames[0].save(out + "still.webp", lossless=True)
frames[0].save(out + "tagged.tif", tiffinfo={65000: "private"})
)");
  command_output("/usr/bin/python3 '" + script + "' '" + folder.path().string() + "'");
}

struct Logged {
  CompressionResult result;
  std::vector<std::string> lines;
};

Logged compress_logged(const std::string& path) {
  Logged out;
  out.result = compress_single_file(path, 60, 0,
                                    [&](const std::string& line) { out.lines.push_back(line); });
  return out;
}

TEST(DirectImage, AnAnimationBecomesItsFirstFrameAndTheLogSaysSo) {
  TempDir dir;
  write_pil_pictures(dir);
  // The first frame as a HEIF still, alone and with a movie box after its data, where an image
  // sequence keeps its frames.
  const VImage red = (VImage::black(48, 32) + std::vector<double>{200, 40, 40})
                         .cast(VIPS_FORMAT_UCHAR)
                         .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  const std::string still_heif = encoded(red, ".heic[compression=hevc,Q=90]");
  write_bytes(dir.file("still.heic"), still_heif);
  write_bytes(dir.file("sequence.heic"), still_heif + be32(16) + "moov" + be32(8) + "free");
  const struct {
    const char* name;
    const char* line;  // after the route's own line; none for a still picture
  } rows[] = {
      {"moving.png", "   Animated PNG of 3 frames: the copy is a still picture of its first frame"},
      {"moving.webp",
       "   Animated WebP of 3 frames: the copy is a still picture of its first frame"},
      {"sequence.heic", "   HEIF image sequence: the copy is a still picture of its primary image"},
      {"still.png", nullptr},
      {"still.webp", nullptr},
      {"still.heic", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Logged run = compress_logged(dir.file(row.name));
    ASSERT_TRUE(run.result.success) << run.result.error.value_or("");
    std::vector<std::string> expected = {"   Optimizing image directly..."};
    if (row.line != nullptr) expected.push_back(row.line);
    EXPECT_EQ(run.lines, expected);
    // The first frame alone, as PIL wrote it.
    const testing::PictureVerdict copy =
        testing::judge_picture(dir.file("still.png"), *run.result.output);
    ASSERT_TRUE(copy.decoded);
    EXPECT_EQ(copy.width, 48);
    EXPECT_EQ(copy.height, 32);
    EXPECT_LT(copy.mean_difference, 8.0);
    EXPECT_EQ(testing::picture_facts(*run.result.output).frames, 1);
  }
}

// The worker's standard error is the terminal of the command line that started it.
TEST(DirectImage, LibraryWarningsGoToTheFilesLogAsOneLineAndNeverToTheTerminal) {
  TempDir dir;
  write_pil_pictures(dir);
  PngParts gamma = good_png_parts();
  gamma.extra = png_chunk("gAMA", be32(0));
  const std::string zero_gamma = dir.file("zero_gamma.png");
  write_bytes(zero_gamma, png_of(gamma));
  const std::string plain = dir.file("plain.png");
  write_bytes(plain, png_of(good_png_parts()));
  // JPEGs whose failures libvips also repeats as warnings: one cut short, one with scrambled
  // scan data.
  const std::string photo = read_bytes(fixture("jpeg/Landscape_6.jpg"));
  const std::string cut = dir.file("cut.jpg");
  write_bytes(cut, photo.substr(0, photo.size() / 2));
  std::string scrambled_bytes = photo;
  for (std::size_t at = photo.size() / 3; at < photo.size() * 2 / 3; at += 97) {
    scrambled_bytes[at] = static_cast<char>(scrambled_bytes[at] ^ 0x5A);
  }
  const std::string scrambled = dir.file("scrambled.jpg");
  write_bytes(scrambled, scrambled_bytes);

  ::testing::internal::CaptureStderr();
  // libpng ignores the chunk and says so once for every time libvips opens the file.
  const Logged warned = compress_logged(zero_gamma);
  // A tag that libtiff does not know is no fault: the copy keeps no private tags.
  const Logged tagged = compress_logged(dir.file("tagged.tif"));
  const Logged after = compress_logged(plain);
  const Logged cut_run = compress_logged(cut);
  const Logged scrambled_run = compress_logged(scrambled);
  const std::string terminal = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(terminal, "");
  EXPECT_TRUE(warned.result.success);
  EXPECT_EQ(warned.lines,
            (std::vector<std::string>{"   Optimizing image directly...",
                                      "   Image library warning: gAMA: gamma value out of range"}));
  EXPECT_TRUE(tagged.result.success) << tagged.result.error.value_or("");
  EXPECT_EQ(tagged.lines, std::vector<std::string>{"   Optimizing image directly..."});
  EXPECT_EQ(after.lines, std::vector<std::string>{"   Optimizing image directly..."});
  for (const Logged* failed : {&cut_run, &scrambled_run}) {
    EXPECT_THAT(failed->result.error.value_or(""), ::testing::StartsWith("damaged JPEG data ("));
    EXPECT_EQ(failed->lines, std::vector<std::string>{"   Optimizing image directly..."});
  }
}

// biBitCount of a BMP with a BITMAPINFOHEADER, as the copies have.
int bmp_bits(const std::string& path) {
  const std::string bytes = read_bytes(path);
  return static_cast<unsigned char>(bytes[28]) | (static_cast<unsigned char>(bytes[29]) << 8);
}

TEST(DirectImage, PaletteBmpsStayPaletteBmps) {
  TempDir dir;
  for (const char* name : {"pal1.bmp", "pal4.bmp", "pal4rle.bmp", "pal8.bmp", "pal8os2.bmp"}) {
    for (const int limit : {0, 64}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(limit));
      const std::string path = dir.file(name);
      std::filesystem::copy_file(fixture(std::string("bmp/") + name), path,
                                 std::filesystem::copy_options::overwrite_existing);
      const CompressionResult r = compress(path, 60, limit);
      ASSERT_TRUE(r.success);
      EXPECT_LE(bmp_bits(*r.output), 8);
      if (limit == 0) {
        EXPECT_LE(r.new_size, r.orig_size * 11 / 10);
        const double difference =
            (seen(*r.output, Oracle::kImageMagick) - seen(path, Oracle::kImageMagick)).abs().max();
        EXPECT_EQ(difference, 0.0) << "the colours of a palette picture are kept exactly";
      }
    }
  }
}

// libvips keeps one error buffer per process: a failure must not carry an earlier file's text.
TEST(DirectImage, EachFailureNamesOnlyItsOwnFilesFault) {
  TempDir dir;
  const std::string truncated_jpeg = dir.file("first.jpg");
  const std::string jpeg = blob_bytes(UniqueBlob(photo_like(300, 200).jpegsave_buffer()));
  write_bytes(truncated_jpeg, jpeg.substr(0, jpeg.size() / 2));
  const std::string good = dir.file("good.webp");
  photo_like(300, 200).webpsave(good.c_str());
  const std::string truncated_tiff = dir.file("third.tif");
  const std::string tiff = blob_bytes(UniqueBlob(photo_like(300, 200).tiffsave_buffer()));
  write_bytes(truncated_tiff, tiff.substr(0, tiff.size() / 2));

  const CompressionResult first = compress_single_file(truncated_jpeg, 60, 0);
  const CompressionResult second = compress_single_file(good, 60, 0);
  const CompressionResult third = compress_single_file(truncated_tiff, 60, 0);
  EXPECT_EQ(first.error, "damaged JPEG data (Premature end of input file)");
  EXPECT_TRUE(second.success) << second.error.value_or("");
  ASSERT_FALSE(third.success);
  EXPECT_THAT(*third.error, ::testing::StartsWith("damaged TIFF data ("));
  EXPECT_THAT(*third.error, ::testing::Not(HasSubstr("JPEG")));
  EXPECT_THAT(*third.error, ::testing::Not(HasSubstr("\n")));
}

// One row per kind and mode each can carry, made by ImageMagick (or libvips' command line) from
// one photo-like picture; every copy must look like its original. `bands` is the copy's
// channels as Pillow (HEIF: libheif's own tool) reads them back, 0 where the row does not care.
TEST(DirectImage, EveryKindAndModeLooksLikeItsOriginal) {
  TempDir dir;
  const std::string rgb = dir.file("base.png");
  photo_like(96, 64).pngsave(rgb.c_str());
  const std::string rgba = dir.file("base_alpha.png");
  const VImage photo = photo_like(96, 64);
  photo.bandjoin((VImage::xyz(96, 64)[0] + 128).cast(VIPS_FORMAT_UCHAR)).pngsave(rgba.c_str());

  const struct {
    const char* name;
    const char* from;  // "rgb" or "rgba"
    const char* make;  // ImageMagick options, or "vips:" and libvips' saver options
    int bands;
  } rows[] = {
      {"grey.jpg", "rgb", "-colorspace gray", 1},
      {"rgb.jpg", "rgb", "", 3},
      {"cmyk.jpg", "rgb", "-colorspace cmyk", 4},
      {"bilevel.png", "rgb",
       "-colorspace gray -dither none -threshold 50% -define png:bit-depth=1 -define "
       "png:color-type=0",
       1},
      {"grey2.png", "rgb", "-colorspace gray -define png:bit-depth=2 -define png:color-type=0", 1},
      {"grey4.png", "rgb", "-colorspace gray -define png:bit-depth=4 -define png:color-type=0", 1},
      {"grey8.png", "rgb", "-colorspace gray -define png:bit-depth=8 -define png:color-type=0", 1},
      {"grey16.png", "rgb", "-colorspace gray -define png:bit-depth=16 -define png:color-type=0",
       1},
      {"grey_alpha.png", "rgba", "-colorspace gray -define png:color-type=4", 2},
      {"grey_alpha16.png", "rgba",
       "-colorspace gray -define png:color-type=4 -define png:bit-depth=16", 2},
      {"palette4.png", "rgb", "-colors 12 -define png:bit-depth=4 -define png:color-type=3", 0},
      {"palette8.png", "rgb", "-colors 200 -define png:color-type=3", 0},
      {"palette_alpha.png", "rgba", "-colors 100 PNG8", 0},
      {"rgb16.png", "rgb", "-depth 16 -define png:color-type=2", 3},
      {"rgba16.png", "rgba", "-depth 16 -define png:color-type=6", 4},
      {"rgb.webp", "rgb", "-quality 90", 3},
      {"rgba.webp", "rgba", "-quality 90", 4},
      {"lossless.webp", "rgba", "-define webp:lossless=true", 4},
      {"bilevel.tif", "rgb", "-colorspace gray -dither none -threshold 50% -depth 1", 1},
      {"min_is_white.tif", "rgb", "-colorspace gray -define tiff:photometric=min-is-white", 1},
      {"grey2.tif", "rgb", "-colorspace gray -depth 2", 1},
      {"grey4.tif", "rgb", "-colorspace gray -depth 4", 1},
      {"grey16.tif", "rgb", "-colorspace gray -depth 16", 1},
      {"grey_float.tif", "rgb", "-colorspace gray -depth 32 -define quantum:format=floating-point",
       1},
      {"palette.tif", "rgb", "-colors 16 -type palette", 3},
      {"rgb16.tif", "rgb", "-depth 16", 3},
      {"rgb_float.tif", "rgb", "-depth 32 -define quantum:format=floating-point", 3},
      {"associated.tif", "rgba", "-define tiff:alpha=associated", 3},
      {"unassociated.tif", "rgba", "-define tiff:alpha=unassociated", 3},
      {"cmyk.tif", "rgb", "-colorspace cmyk", 4},
      {"cmyk16.tif", "rgb", "-colorspace cmyk -depth 16", 4},
      {"cmyk_jpeg.tif", "rgb", "-colorspace cmyk -compress jpeg -quality 90", 4},
      {"cmyk_jpeg_tiles.tif", "rgb",
       "-colorspace cmyk -compress jpeg -quality 90 -define tiff:tile-geometry=32x32", 4},  // PIL
      {"cmyk_alpha.tif", "rgba", "-colorspace cmyk", 4},
      {"lab8.tif", "rgb", "-colorspace Lab -depth 8", 3},
      {"lab16.tif", "rgb", "-colorspace Lab -depth 16", 3},
      {"ycbcr_jpeg.tif", "rgb", "vips:[compression=jpeg,Q=90]", 3},
      {"bilevel.bmp", "rgb", "-colorspace gray -dither none -threshold 50% -type bilevel", 0},
      {"palette4.bmp", "rgb", "-colors 16 -type palette BMP3", 0},
      {"palette8.bmp", "rgb", "-colors 200 -type palette BMP3", 0},
      {"rle8.bmp", "rgb", "-colors 200 -type palette -compress rle BMP3", 0},
      {"rgb565.bmp", "rgb", "-define bmp:subtype=RGB565", 0},
      {"rgb.bmp", "rgb", "-type truecolor BMP3", 0},
      {"rgba.bmp", "rgba", "-type truecoloralpha", 4},
      {"grey.heic", "rgb", "-colorspace gray -quality 90", 3},
      {"rgb.heic", "rgb", "vips:[Q=90,compression=hevc]", 3},
      {"rgba.heic", "rgba", "vips:[Q=90,compression=hevc]", 4},
  };
  std::vector<std::string> copies;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string source = std::string_view(row.from) == "rgba" ? rgba : rgb;
    const std::string path = dir.file(row.name);
    const std::string_view make = row.make;
    if (make.substr(0, 5) == "vips:") {
      VImage::new_from_file(source.c_str())
          .write_to_file((path + std::string(make.substr(5))).c_str());
    } else {
      const std::string ext = path.substr(path.rfind('.') + 1);
      const bool prefixed = make.find(" BMP3") != std::string_view::npos ||
                            make.find(" PNG8") != std::string_view::npos;
      std::string options(make);
      std::string target = path;
      if (prefixed) {
        const std::size_t space = options.rfind(' ');
        target = options.substr(space + 1) + ":" + path;
        options = options.substr(0, space);
      }
      command_output("convert '" + source + "' " + options + " '" + target + "'");
    }

    const CompressionResult r = compress_single_file(path, 60, 0);
    ASSERT_TRUE(r.success) << r.error.value_or("");
    const Oracle oracle = std::string_view(row.name).find("tiles") != std::string_view::npos
                              ? Oracle::kPil
                              : Oracle::kImageMagick;
    // ImageMagick 6 lays CMYK with alpha over white in ink space, lighter than the picture it
    // was made from shows: that picture is the reference.
    const bool inked_alpha = std::string_view(row.name) == "cmyk_alpha.tif";
    const double difference =
        (seen(*r.output, oracle) - seen(inked_alpha ? source : path, oracle)).abs().avg();
    RecordProperty(std::string("seen_difference_") + row.name, std::to_string(difference));
    EXPECT_LT(difference, SEEN_BOUND);
    copies.push_back(*r.output);
  }
  const std::vector<testing::PictureFacts> facts = testing::picture_facts(copies);
  for (std::size_t i = 0; i < facts.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    ASSERT_TRUE(facts[i].read);
    if (rows[i].bands != 0) {
      EXPECT_EQ(facts[i].bands, rows[i].bands);
    }
  }
}

// ImageMagick's mean absolute difference of two pictures of one size, 0 to 1 over all channels.
double magick_difference(const std::string& a, const std::string& b) {
  const std::string out =
      command_output("compare -metric MAE '" + a + "' '" + b + "' null: 2>&1; true");
  const std::size_t open = out.find('(');
  if (open == std::string::npos) throw std::runtime_error("compare said: " + out);
  return std::stod(out.substr(open + 1));
}

// A TIFF copy holds no alpha. Programs leave any colour under transparent parts, here black
// around an opaque disc: the copy shows them as the original shows on a white page, not black.
TEST(DirectImage, TransparentPartsOfTiffCopiesShowAsOverWhite) {
  TempDir dir;
  const VImage xy = VImage::xyz(96, 64);
  const VImage disc = ((xy[0] - 48).pow(2) + (xy[1] - 32).pow(2)) < 900;
  const VImage photo = (photo_like(96, 64) * (disc / 255)).cast(VIPS_FORMAT_UCHAR);
  const std::string source = dir.file("disc.png");
  photo.bandjoin(disc).pngsave(source.c_str());
  for (const char* make : {"-define tiff:alpha=unassociated", "-define tiff:alpha=associated",
                           "-colorspace gray -define tiff:alpha=unassociated"}) {
    SCOPED_TRACE(make);
    const std::string path = dir.file("alpha.tif");
    command_output("convert '" + source + "' " + make + " '" + path + "'");
    const CompressionResult r = compress_single_file(path, 60, 0);
    ASSERT_TRUE(r.success) << r.error.value_or("");
    EXPECT_LT(
        (seen(*r.output, Oracle::kImageMagick) - seen(path, Oracle::kImageMagick)).abs().avg(),
        SEEN_BOUND);
  }
}

// The palette copies of real pictures as ImageMagick sees them, against the original that
// ImageMagick itself fits to the copy's size: close pixel by pixel, and closer still once both
// are shrunk to 48 x 48, where a shifted colour or a lost band of transparency would show while
// dithering no longer does. A picture of at most 256 colours keeps exactly those. The copy is the
// same whatever the number of threads.
TEST(DirectImage, PaletteCopiesLookLikeTheirOriginals) {
  TempDir dir;
  const std::string rain = "/usr/share/backgrounds/mate/nature/RainDrops.jpg";
  const std::string blinds = "/usr/share/backgrounds/mate/nature/Blinds.jpg";
  const struct {
    const char* name;
    std::string make;  // ImageMagick's options after the source
    int max_size;
    double pixel_bound;
    double area_bound;
    int bands;
  } rows[] = {
      {"photo.png", rain + " -resize 1200x", 1024, 0.015, 0.012, 3},
      {"photo_alpha.png",
       rain +
           " -resize 1200x750! \\( -size 750x1200 gradient:white-black -rotate 90 \\) -alpha off "
           "-compose CopyOpacity -composite",
       1024, 0.02, 0.012, 4},
      {"small_photo.png", blinds + " -resize 300x", 1280, 0.015, 0.012, 3},
      {"grey_photo.png", rain + " -resize 1000x -colorspace gray", 1280, 0.0, 0.0, 3},
      {"few_colours.png", blinds + " -resize 800x -colors 200", 1280, 0.0, 0.0, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir.file(row.name);
    command_output("convert " + row.make + " -define png:compression-level=1 '" + path + "'");
    const CompressionResult r = compress_single_file(path, 60, row.max_size, {}, 4);
    ASSERT_TRUE(r.success) << r.error.value_or("");
    ASSERT_TRUE(is_palette_png(*r.output));
    const std::string with_four_threads = read_bytes(*r.output);
    ASSERT_TRUE(compress_single_file(path, 60, row.max_size).success);
    EXPECT_TRUE(read_bytes(*r.output) == with_four_threads) << "one thread made another copy";
    const testing::PictureFacts copy = testing::picture_facts(*r.output);
    EXPECT_EQ(copy.bands, row.bands);

    const std::string size = std::to_string(copy.width) + "x" + std::to_string(copy.height);
    const std::string fitted = dir.file(std::string("fitted_") + row.name + ".miff");
    command_output("convert '" + path + "' -resize " + size + "! '" + fitted + "'");
    const double pixels = magick_difference(fitted, *r.output);
    const std::string fitted_area = dir.file(std::string("area_") + row.name + ".miff");
    const std::string copy_area = dir.file(std::string("copy_area_") + row.name + ".miff");
    command_output("convert '" + fitted + "' -resize 48x48! '" + fitted_area + "'");
    command_output("convert '" + *r.output + "' -resize 48x48! '" + copy_area + "'");
    const double area = magick_difference(fitted_area, copy_area);
    RecordProperty(std::string("palette_difference_") + row.name, std::to_string(pixels));
    EXPECT_LE(pixels, row.pixel_bound);
    EXPECT_LE(area, row.area_bound);
  }
}

// Pictures whose colours depend on their ICC profile, through every kind the engine writes: the
// copy carries the very profile (where the kind can hold it) or has its pixels converted to sRGB,
// and either way looks like the original. A profile that no colour engine can read is carried
// as it is, since whatever a reader makes of it, it makes of the copy too. Made by PIL (and by
// ImageMagick from PIL's files), judged by PIL through Little CMS.
TEST(DirectImage, ColourProfilesAreCarriedOrTheirColoursConverted) {
  TempDir dir;
  const testing::ColourProfiles icc(dir);
  const std::string cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  const std::string photo = dir.file("photo.png");
  testing::write_photo(photo, 400);
  const struct {
    const char* name;
    const char* mode;  // PIL's
    std::string profile;
    const char* make;  // "FORMAT:" for PIL's format, or ImageMagick's options on PIL's PNG
    int max_size;
    bool carried;
  } rows[] = {
      {"p3_palette_rule.png", "RGB", icc.display_p3, "", 1280, true},
      {"p3_lossless.png", "RGB", icc.display_p3, "", 0, true},
      {"p3_alpha.png", "RGBA", icc.display_p3, "", 1280, true},
      {"p3_16bit.png", "RGB", icc.display_p3, "-depth 16 -define png:bit-depth=16", 1280, true},
      {"p3_palette.png", "P", icc.display_p3, "", 1280, true},
      {"p3.jpg", "RGB", icc.display_p3, "", 1280, true},
      {"p3.webp", "RGB", icc.display_p3, "", 1280, true},
      {"p3.tif", "RGB", icc.display_p3, "", 1280, true},
      {"p3_palette.bmp", "RGB", icc.display_p3, "-colors 200 -type palette", 1280, true},
      {"p3_true_colour.bmp", "RGB", icc.display_p3, "-type truecolor", 1280, true},
      {"p3_alpha.bmp", "RGBA", icc.display_p3, "-type truecoloralpha", 1280, true},
      {"grey_png_named.bmp", "L", icc.linear_grey, "PNG:", 1280, false},  // BMP has no grey
      {"grey_palette_rule.png", "L", icc.linear_grey, "", 1280, true},
      {"grey_16bit.png", "L", icc.linear_grey, "-depth 16 -define png:bit-depth=16", 1280, true},
      {"grey.jpg", "L", icc.linear_grey, "", 1280, true},
      {"grey_alpha.tif", "LA", icc.linear_grey, "", 1280, true},
      {"grey_png_named.webp", "L", icc.linear_grey, "PNG:", 1280, false},  // WebP has no grey
      {"cmyk.jpg", "CMYK", cmyk, "", 1280, true},
      {"cmyk.tif", "CMYK", cmyk, "", 1280, true},
      {"cmyk_jpeg_named.png", "CMYK", cmyk, "JPEG:", 1280, false},  // PNG has no CMYK
      {"cmyk_jpeg_named.heic", "CMYK", cmyk, "JPEG:", 1280, false},
      {"broken_p3.png", "RGB", icc.broken_p3, "", 1280, true},
      {"broken_p3.jpg", "RGB", icc.broken_p3, "", 1280, true},
      {"broken_grey.png", "L", icc.broken_grey, "", 1280, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir.file(row.name);
    const std::string_view make = row.make;
    if (make.empty() || make.ends_with(':')) {
      testing::write_with_profile(photo, row.mode, row.profile, std::string(make) + path);
    } else {
      const std::string made = path + ".png";
      testing::write_with_profile(photo, row.mode, row.profile, made);
      command_output("convert '" + made + "' " + row.make + " '" + path + "'");
    }
    ASSERT_TRUE(testing::embedded_profile(path) == read_bytes(row.profile));

    const CompressionResult r = compress_single_file(path, 60, row.max_size);
    ASSERT_TRUE(r.success) << r.error.value_or("");
    const std::array<double, 3> difference = testing::seen_difference(path, *r.output);
    for (double channel : difference) EXPECT_LT(channel, SEEN_BOUND);
    if (std::string_view(row.name).starts_with("p3_palette.bmp")) {
      EXPECT_LE(read_bytes(*r.output)[28], 8) << "a palette BMP keeps its palette";
    }
    if (row.carried) {
      EXPECT_TRUE(testing::embedded_profile(*r.output) == read_bytes(row.profile));
    } else {
      EXPECT_EQ(testing::embedded_profile(*r.output), "");
    }
  }
}

// Whether PIL decodes two files to the same RGB pixels.
bool pil_sees_the_same(const std::string& a, const std::string& b) {
  return command_output(
             "/usr/bin/python3 -c 'import sys; from PIL import Image; "
             "p = [Image.open(f).convert(\"RGB\") for f in sys.argv[1:]]; "
             "print(p[0].size == p[1].size and p[0].tobytes() == p[1].tobytes())' '" +
             a + "' '" + b + "'") == "True\n";
}

// The same BMP stored bottom row first and with a negative height: top row first.
std::string top_down(std::string bmp) {
  const auto le32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bmp[at + i]);
    return v;
  };
  const std::uint32_t offset = le32(10);
  const std::uint32_t width = le32(18);
  const std::uint32_t height = le32(22);
  const std::size_t stride = (width * 3 + 3) / 4 * 4;
  std::string rows;
  for (std::uint32_t y = height; y-- > 0;) rows += bmp.substr(offset + y * stride, stride);
  bmp.replace(offset, rows.size(), rows);
  const std::uint32_t negative = ~height + 1;
  for (int i = 0; i < 4; ++i) bmp[22 + i] = static_cast<char>((negative >> (8 * i)) & 0xFF);
  return bmp;
}

// Uncompressed 24-bit BMPs, whose every header kind and row order the engine must read as other
// readers do: the lossless copy holds exactly the pixels PIL decodes from the original.
TEST(DirectImage, TrueColourBmpsKeepEveryPixel) {
  TempDir dir;
  const std::string rain = "/usr/share/backgrounds/mate/nature/RainDrops.jpg";
  const std::string v5 = dir.file("v5.bmp");
  command_output("convert " + rain + " -resize 301x '" + v5 + "'");
  const std::string bmp3 = dir.file("info_header.bmp");
  command_output("convert " + rain + " -resize 258x BMP3:'" + bmp3 + "'");
  const std::string flipped = dir.file("top_down.bmp");
  write_bytes(flipped, top_down(read_bytes(bmp3)));
  const std::string suite = dir.file("suite_rgb24.bmp");
  std::filesystem::copy_file(fixture("bmp/rgb24.bmp"), suite);
  const std::string profiled = dir.file("profile.bmp");
  std::filesystem::copy_file(fixture("bmp/q_rgb24prof.bmp"), profiled);
  for (const std::string& path : {v5, bmp3, flipped, suite, profiled}) {
    SCOPED_TRACE(path);
    const CompressionResult r = compress(path, 60, 0);
    ASSERT_TRUE(r.success) << r.error.value_or("");
    if (path != profiled) {
      EXPECT_TRUE(pil_sees_the_same(path, *r.output));
    }
  }
}

TEST(DirectImage, ReplacesAnEarlierCopyAndHandlesNonAsciiNames) {
  TempDir dir;
  const std::string path = dir.file("Báo cáo quý 3.png");
  write_bytes(path, blob_bytes(UniqueBlob(photo_like(300, 200).pngsave_buffer())));
  write_bytes(output_path_for(path), "old");
  const CompressionResult r = compress(path, 60, 0);
  ASSERT_TRUE(r.success);
  EXPECT_EQ(*r.output, dir.file("Báo cáo quý 3_compressed.png"));
  EXPECT_EQ(testing::picture_facts(*r.output).width, 300);
}

TEST(DirectImage, UnwritableOutputFails) {
  TempDir dir;
  const std::string path = dir.file("x.jpg");
  photo_like(100, 80).jpegsave(path.c_str());
  std::filesystem::create_directory(std::filesystem::u8path(output_path_for(path)));
  const CompressionResult r = compress_single_file(path, 60, 0);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.orig_size, std::filesystem::file_size(path));
  EXPECT_FALSE(r.error.value_or("").empty());
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(output_path_for(path))));
}

TEST(DirectImage, ExtremeProportionsFailTheFile) {
  TempDir dir;
  const std::string path = dir.file("line.png");
  photo_like(5000, 1).pngsave(path.c_str());
  const CompressionResult r = compress_single_file(path, 60, 1280);
  EXPECT_FALSE(r.success);
  EXPECT_FALSE(r.error.value_or("").empty());
}

TEST(DirectImage, ACopyMayComeOutLarger) {
  TempDir dir;
  const std::string path = dir.file("tiny.jpg");
  photo_like(256, 256).jpegsave(path.c_str(), VImage::option()->set("Q", 20));
  const CompressionResult r = compress(path, 90, 0);
  ASSERT_TRUE(r.success);
  EXPECT_GT(r.new_size, r.orig_size);
}

}  // namespace
}  // namespace trelvo
