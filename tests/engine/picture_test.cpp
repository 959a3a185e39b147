/*
 * Checks image sniffing, opening, mode detection, fitting, RGB conversion and error text by
 * feeding encoded bytes or files in and measuring what comes out. Many tests build an image in
 * libvips, encode it with png_bytes or jpeg_bytes, reopen it through Picture::open_memory and pass
 * it to resize_if_needed or to_rgb, with fit_size giving the dimensions to expect. libvips
 * evaluates lazily: width, height and mode can be read before any pixel is computed, so a call
 * such as avg() or max() is what makes a broken pipeline fail. The tests share no mutable state
 * and can run in any order.
 */
#include "picture/picture.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "picture/picture_encoders.h"
#include "picture/picture_fitting.h"
#include "picture/vips_blob.h"
#include "tests/support/colour_profiles.h"
#include "tests/support/fixtures.h"
#include "tests/support/judges.h"

namespace trelvo {
namespace {

using ::testing::HasSubstr;
using trelvo::testing::fixture;
using trelvo::testing::photo_like;
using trelvo::testing::photo_like_rgba;
using vips::VImage;

// The save call hands back a blob that the caller must release; UniqueBlob holds it for the length
// of the expression, and the returned string owns its bytes, so nothing here outlives its buffer.
std::string png_bytes(const VImage& image) {
  return blob_bytes(UniqueBlob(image.pngsave_buffer()));
}
// Q is libvips' JPEG quality. Tests that compare copies pass it explicitly, because the quality of
// the encode shifts their scores.
std::string jpeg_bytes(const VImage& image, int quality = 90) {
  return blob_bytes(UniqueBlob(image.jpegsave_buffer(VImage::option()->set("Q", quality))));
}

TEST(FitSize, TakesTheQuotientFirstThenTruncates) {
  const struct {
    int w, h, max;
    FitSize expected;
  } cases[] = {
      {1432, 1074, 1280, {1280, 959}}, {1122, 1122, 1024, {1023, 1024}},
      {4000, 3000, 1280, {1280, 960}}, {3024, 4032, 1280, {960, 1280}},
      {1281, 720, 1280, {1280, 719}},  {1280, 720, 1280, {1280, 720}},
      {5000, 1, 1280, {1280, 0}},      {10000, 10000, 0, {10000, 10000}},
      {800, 600, -5, {800, 600}},      {1280, 1280, 1280, {1280, 1280}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_size(c.w, c.h, c.max), c.expected) << c.w << "x" << c.h << " at " << c.max;
  }
}

TEST(Sniff, RecognisesOnlyTheNineKindsFromTheirFirstBytes) {
  using std::string_view;
  EXPECT_EQ(sniff_image_format("\xFF\xD8\xFF\xE0xxxx"), ImageFormat::kJpeg);
  EXPECT_EQ(sniff_image_format("\x89PNG\r\n\x1A\nxxxx"), ImageFormat::kPng);
  // Inputs with zero bytes inside carry an explicit length; built from a plain literal, the view
  // would end at the first zero and the signature would be cut short.
  EXPECT_EQ(sniff_image_format(string_view("RIFF\x10\0\0\0WEBPVP8 ", 16)), ImageFormat::kWebp);
  EXPECT_EQ(sniff_image_format(string_view("II*\0\x08\0\0\0", 8)), ImageFormat::kTiff);
  EXPECT_EQ(sniff_image_format(string_view("MM\0*\0\0\0\x08", 8)), ImageFormat::kTiff);
  EXPECT_EQ(sniff_image_format(string_view("BM\x36\x10\0\0\0\0\0\0\x36\0\0\0", 14)),
            ImageFormat::kBmp);
  // The literal is split after \x18 because a hex escape takes in every hex digit that follows,
  // and the f of ftyp would be read as part of it.
  EXPECT_EQ(sniff_image_format(string_view("\0\0\0\x18"
                                           "ftypheic\0\0\0\0",
                                           16)),
            ImageFormat::kHeif);
  // The ftypmp42 entry has the same box layout as the HEIF sample above and differs in its brand,
  // so a check for ftyp alone would wrongly accept it. Empty input must give no format rather than
  // read past its end.
  for (string_view other : {string_view("<?xml version=\"1.0\"?><svg"), string_view("<svg xmlns"),
                            string_view("P6\n10 10\n255\n"), string_view("%PDF-1.7\n"),
                            string_view("GIF89a"), string_view("%!PS-Adobe"),
                            string_view("\0\0\0\x18"
                                        "ftypmp42",
                                        12),
                            string_view("")}) {
    EXPECT_FALSE(sniff_image_format(other).has_value()) << other;
  }
}

// Each sample is a vector, PPM or PDF signature of the sort that the sniffing test expects to have
// no format; here opening it must end in ImageError instead of falling through to whatever loader
// libvips would pick.
TEST(Picture, ContentOfAnotherKindNeverReachesADecoder) {
  for (const char* content :
       {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>",
        "P6\n2 2\n255\nabcdefghijkl", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"}) {
    EXPECT_THROW(Picture::open_memory(content), ImageError) << content;
  }
}

// ImageMagick reads some hundred formats: none of its code may run on a file's behalf, whatever
// a caller of libvips asks for.
TEST(Picture, NoImageMagickOperationRuns) {
  // A header of text lines, a form feed and a colon, then raw pixels for the 2 x 1 image it
  // declares. It is kept as an array so that sizeof counts the zero bytes among the pixels.
  constexpr char MIFF[] =
      "id=ImageMagick  version=1.0\nclass=DirectClass  colors=0  matte=False\n"
      "columns=2  rows=1  depth=8\ncolorspace=sRGB\n\f\n:\x1a\xff\0\0\0\xff\0";
  // One is taken off for the literal's terminator; constructing from the pointer alone would stop
  // at the first zero pixel byte.
  const std::string miff(MIFF, sizeof MIFF - 1);
  EXPECT_THROW(Picture::open_memory(miff), ImageError);
  // The routes are tried separately: libvips choosing a loader by content, the loader called by
  // name, and the saver. avg() makes the first one read pixels in case creating the image alone
  // does not fail.
  EXPECT_THROW(VImage::new_from_buffer(miff, "").avg(), vips::VError);
  EXPECT_THROW(VImage::magickload_buffer(copy_to_blob(miff).get()), vips::VError);
  EXPECT_THROW(
      UniqueBlob(photo_like(8, 8).magicksave_buffer(VImage::option()->set("format", "bmp"))),
      vips::VError);
}

// Sixteen bits make a mode of their own for grey only: basn0g16 is kGrey16, while basn2c16 and
// basn6a16 report the same kRgb and kRgba as their 8-bit counterparts. One-bit grey is kept apart
// from kL, and a palette stays kP with or without transparency.
TEST(Picture, TellsTheModes) {
  const struct {
    const char* file;
    PictureMode mode;
  } cases[] = {
      {"png/basn2c08.png", PictureMode::kRgb},    {"png/basn6a08.png", PictureMode::kRgba},
      {"png/basn0g08.png", PictureMode::kL},      {"png/basn4a08.png", PictureMode::kLa},
      {"png/basn3p08.png", PictureMode::kP},      {"png/tbbn3p08.png", PictureMode::kP},
      {"png/basn0g16.png", PictureMode::kGrey16}, {"png/basn0g01.png", PictureMode::kBilevel},
      {"png/basn2c16.png", PictureMode::kRgb},    {"png/basn6a16.png", PictureMode::kRgba},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Picture::open_file(fixture(c.file)).mode(), c.mode) << c.file;
  }
  // PNG has no CMYK colour type, so this mode is reached through a JPEG made with libvips'
  // built-in CMYK profile.
  const VImage cmyk = photo_like(32, 32).icc_transform("cmyk");
  EXPECT_EQ(Picture::open_memory(jpeg_bytes(cmyk)).mode(), PictureMode::kCmyk);
}

TEST(Picture, RefusesAbsurdPixelCountsBeforeDecoding) {
  // A valid PNG signature and header that claims 100000 x 100000 pixels.
  std::string png = png_bytes(photo_like(8, 8));
  // PNG stores integers with the high byte first, so the shifts run 24, 16, 8, 0; 100000 is
  // written as 00 01 86 A0.
  const auto put32 = [&png](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  };
  // The signature takes 8 bytes and the IHDR length and type 4 each, which puts the width at
  // offset 16 and the height at 20.
  put32(16, 100000);
  put32(20, 100000);
  // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from offset 12.
  // It has to be recomputed, or the altered header could be refused for its checksum and the pixel
  // limit would go untested.
  const std::uint32_t crc =
      static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
  put32(29, crc);
  try {
    Picture::open_memory(png);
    FAIL() << "an absurd picture was opened";
  } catch (const ImageError& e) {
    // ImageError is also what unreadable content raises, so the text is checked to prove that the
    // size was the reason.
    EXPECT_THAT(e.what(), HasSubstr("exceeds the limit"));
  }
}

// A white bilevel PNG, every row of it in the image data: libpng and libvips meet the whole file.
std::string white_bilevel_png(std::uint32_t width, std::uint32_t height) {
  const auto be32 = [](std::uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    return out;
  };
  // The length field counts the data alone, while the CRC runs over type and data together, hence
  // the joined body.
  const auto chunk = [&](std::string_view type, const std::string& data) {
    const std::string body = std::string(type) + data;
    const auto crc =
        ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body +
           be32(static_cast<std::uint32_t>(crc));
  };
  // One filter byte, then eight pixels to a byte, rounded up: a width of 10000001 needs 1 +
  // 1250001 bytes.
  const std::size_t row = 1 + (width + 7) / 8;
  std::string rows;
  // Filter type 0 leaves the row as it is, and in one-bit grey a set bit is white.
  for (std::uint32_t y = 0; y < height; ++y) rows += '\0' + std::string(row - 1, '\xFF');
  // compressBound gives the largest size the output can need. compress then overwrites packed_size
  // with the size it really used, and the string must be cut to that, or IDAT would carry stray
  // bytes after the zlib stream.
  uLongf packed_size = ::compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packed_size, '\0');
  ::compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
             reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()));
  packed.resize(packed_size);
  // After width and height, IHDR holds bit depth 1 and colour type 0, then zeros for compression,
  // filter and interlace. The explicit length of 5 keeps those zeros in the string.
  return "\x89PNG\r\n\x1A\n" +
         chunk("IHDR", be32(width) + be32(height) + std::string("\x01\0\0\0\0", 5)) +
         chunk("IDAT", packed) + chunk("IEND", "");
}

// libvips reads no side over ten million pixels and says nothing of its own about it.
TEST(Picture, NamesASideLongerThanTheImageLibraryReads) {
  // The limit is inclusive and applies to each side separately: 10000000 opens and one pixel more
  // is refused, although the picture has far fewer pixels in all than many that open.
  const struct {
    std::uint32_t width, height;
    const char* refused;  // nullptr: opened
  } cases[] = {
      {10'000'001, 1,
       "Image size (10000001 x 1 pixels) exceeds the limit of 10000000 pixels on a side"},
      {1, 10'000'001,
       "Image size (1 x 10000001 pixels) exceeds the limit of 10000000 pixels on a side"},
      {10'000'000, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::string png = white_bilevel_png(c.width, c.height);
    if (c.refused == nullptr) {
      EXPECT_EQ(Picture::open_memory(png).width(), static_cast<int>(c.width));
      continue;
    }
    try {
      Picture::open_memory(png);
      ADD_FAILURE() << "opened";
    } catch (const ImageError& e) {
      // The whole sentence is compared, since it is the only explanation a user gets: it must give
      // both sides as width x height and name the limit.
      EXPECT_STREQ(e.what(), c.refused);
    }
  }
}

TEST(Resize, GivesExactlyTheFittedSizeAndLeavesSmallPicturesAlone) {
  const Picture small = Picture::open_memory(png_bytes(photo_like(1280, 720)));
  // Comparing the underlying VipsImage pointers is stricter than comparing sizes: a picture
  // already within the limit must come back as the same image, with no resample step added.
  EXPECT_EQ(resize_if_needed(small, 1280).image().get_image(), small.image().get_image());

  const struct {
    int w, h, max;
  } cases[] = {{1432, 1074, 1280}, {1122, 1122, 1024}, {1281, 720, 1280}, {3000, 400, 1024}};
  for (const auto& c : cases) {
    // JPEG can be decoded at a reduced scale before the final resample and PNG cannot, so each
    // size is tried both ways; the two must agree with fit_size to the pixel.
    for (bool jpeg : {false, true}) {
      const VImage source = photo_like(c.w, c.h);
      const Picture p = Picture::open_memory(jpeg ? jpeg_bytes(source) : png_bytes(source));
      const Picture fitted = resize_if_needed(p, c.max);
      const FitSize want = fit_size(c.w, c.h, c.max);
      EXPECT_EQ(fitted.width(), want.width) << c.w << "x" << c.h << (jpeg ? " jpeg" : " png");
      EXPECT_EQ(fitted.height(), want.height);
      EXPECT_EQ(fitted.mode(), PictureMode::kRgb);
      (void)fitted.image().avg();
    }
  }
}

// 5000x1 at 1280 fits to 1280x0, which no image can have. The expectation spans both the resize
// and the evaluation, so the failure may come at either step.
TEST(Resize, ASideOfZeroFails) {
  const Picture p = Picture::open_memory(png_bytes(photo_like(5000, 1)));
  EXPECT_ANY_THROW((void)resize_if_needed(p, 1280).image().avg());
}

// WebP's scaled decode and the box pre-shrink must stay close to a direct Lanczos resample (JPEG's
// scaled decode is held to vipsthumbnail's on camera photos below).
TEST(Resize, FastPathLooksLikeAPlainLanczosResample) {
  const VImage source = photo_like(2000, 1500, 7);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"webp", blob_bytes(UniqueBlob(source.webpsave_buffer(VImage::option()->set("Q", 95))))},
      {"png", png_bytes(source)},
  };
  // 500 takes the whole-factor paths (a box halving for PNG); 640 the others.
  for (const int limit : {500, 640}) {
    for (const auto& c : cases) {
      const Picture fast = resize_if_needed(Picture::open_memory(c.bytes), limit);
      const FitSize size = fit_size(2000, 1500, limit);
      // The reference is decoded from the same bytes as the fast copy, so the WebP encoder's loss
      // is on both sides and the difference measures the resize alone.
      const VImage full = VImage::new_from_buffer(c.bytes, "");
      // reduce takes shrink factors, source over target: 2000 / 500 = 4 on each axis at limit 500,
      // and 2000 / 640 = 3.125 at limit 640.
      const VImage direct = full.reduce(2000.0 / size.width, 1500.0 / size.height,
                                        VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
      // Sizes are asserted before subtracting because libvips pads the smaller of two images with
      // zeros, which would turn a size error into a puzzling colour difference.
      ASSERT_EQ(fast.width(), direct.width());
      ASSERT_EQ(fast.height(), direct.height());
      const double mean_abs = (fast.image().cast(VIPS_FORMAT_FLOAT) - direct).abs().avg();
      RecordProperty(std::string("mean_abs_difference_") + c.name + "_" + std::to_string(limit),
                     std::to_string(mean_abs));
      // The unit is one level of 255, averaged over all pixels and bands.
      EXPECT_LT(mean_abs, 1.5) << c.name << " at " << limit;
    }
  }
}

TEST(Resize, AlphaEdgesCarryNoDarkFringe) {
  // Opaque white squares on fully transparent black: a resample on straight samples would pull
  // black into the edge pixels.
  const VImage xy = VImage::xyz(400, 400);
  // Squares of 40 pixels: column and row numbers are added and even sums are on. Pixel (10, 10)
  // gives 0 and is on, (50, 10) gives 1 and is off. A libvips comparison yields 255 or 0, so the
  // same image serves as condition and as alpha band.
  const VImage on = ((xy[0] / 40).floor() + (xy[1] / 40).floor()) % 2 == 0;
  const VImage black = VImage::black(400, 400);
  const VImage white = black + 255;
  const VImage colour = on.ifthenelse(white, black);
  // Adding a constant made the bands float; they are cast back to 8 bits and tagged sRGB so that
  // the saver sees an ordinary RGBA picture.
  const VImage rgba = VImage::bandjoin(std::vector<VImage>{colour, colour, colour, on})
                          .cast(VIPS_FORMAT_UCHAR)
                          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  const Picture fitted = resize_if_needed(Picture::open_memory(png_bytes(rgba)), 150);
  ASSERT_EQ(fitted.mode(), PictureMode::kRgba);
  const VImage out = fitted.image();
  // Nearly transparent pixels are left out, as dividing by a tiny alpha magnifies rounding errors
  // in a colour that hardly shows.
  const VImage visible = out[3] > 32;
  // Everything not visible is replaced by white so that min() sees visible pixels only. The
  // constant is 400 pixels wide and the output 150; libvips pads the condition with zeros to
  // match, so the surplus area counts as white too.
  const VImage darkest =
      visible.ifthenelse(out.extract_band(0, VImage::option()->set("n", 3)), black + 255);
  // Mixing white and black half and half without weighting by alpha would leave about 127 here,
  // far under the threshold.
  EXPECT_GT(darkest.min(), 200.0);
}

TEST(ToRgb, ExpandsGreyAndDropsAlphaWithoutCompositing) {
  const Picture la = Picture::open_file(fixture("png/basn4a08.png"));
  const Picture rgb = to_rgb(la);
  EXPECT_EQ(rgb.mode(), PictureMode::kRgb);
  EXPECT_EQ(rgb.image().bands(), 3);
  const VImage grey = la.image()[0].cast(VIPS_FORMAT_FLOAT);
  // The difference must be exactly zero: each RGB band is a plain copy of the grey one, with no
  // rounding through another colour space.
  EXPECT_EQ((rgb.image()[1].cast(VIPS_FORMAT_FLOAT) - grey).abs().max(), 0.0);

  const Picture rgba = Picture::open_memory(png_bytes(photo_like_rgba(40, 30)));
  const VImage dropped = to_rgb(rgba).image();
  EXPECT_EQ(dropped.bands(), 3);
  // Blending onto a background would change the colours wherever alpha is below full, so equality
  // with the first three bands shows that alpha was simply cut off.
  EXPECT_EQ((dropped.cast(VIPS_FORMAT_FLOAT) -
             rgba.image().extract_band(0, VImage::option()->set("n", 3)))
                .abs()
                .max(),
            0.0);
}

// RGB pictures cannot carry a grey profile, so grey that one describes is converted through it;
// the HEIF copies, RGB alone, take that way. A grey profile that no colour engine reads leaves
// the grey as it is, as every reader shows it.
TEST(ToRgb, GreyThroughItsGreyProfileBecomesSrgb) {
  // The directory is declared before the profiles built from it, so it is destroyed after them.
  testing::TempDir dir;
  const testing::ColourProfiles icc(dir);
  const std::string photo = dir.file("photo.png");
  testing::write_photo(photo, 200);
  const std::string profiled = dir.file("grey_alpha.png");
  testing::write_with_profile(photo, "LA", icc.linear_grey, profiled);
  const VImage rgb = to_rgb(Picture::open_file(profiled)).image();
  // A type of 0 means the field is absent. The pixels are sRGB by now, and a grey profile left on
  // three bands would describe them wrongly.
  EXPECT_EQ(vips_image_get_typeof(rgb.get_image(), VIPS_META_ICC_NAME), 0u);
  const std::string png = dir.file("copy.png");
  rgb.pngsave(png.c_str());
  const std::string heif = dir.file("copy.heic");
  // The file is opened again and goes straight to encode_heif, so the conversion is tested inside
  // the encoder too and not only through to_rgb.
  testing::write_bytes(heif, encode_heif(Picture::open_file(profiled), 90));
  // The HEIF copy as libheif's own tool decodes it.
  EXPECT_EQ(testing::picture_facts(heif).icc, "");
  for (const std::string& copy : {png, heif}) {
    SCOPED_TRACE(copy);
    for (double channel : testing::seen_difference(profiled, copy)) EXPECT_LT(channel, 3.0);
  }

  const std::string broken = dir.file("broken.png");
  testing::write_with_profile(photo, "L", icc.broken_grey, broken);
  const Picture unreadable = Picture::open_file(broken);
  // The unreadable profile is dropped as well, but here the grey values must pass through
  // unchanged, which the zero difference below confirms.
  const VImage kept = to_rgb(unreadable).image();
  EXPECT_EQ(vips_image_get_typeof(kept.get_image(), VIPS_META_ICC_NAME), 0u);
  EXPECT_EQ((kept[1].cast(VIPS_FORMAT_FLOAT) - unreadable.image()).abs().max(), 0.0);
}

}  // namespace
}  // namespace trelvo

namespace trelvo {
namespace {

// In the first case the operation name before the colon goes, and so does the whole line about the
// target; in the second, a repeated cause is given once. The heif case also loses its file path,
// which contains a space, and the number in brackets at the end. Empty text still yields a
// sentence, so a message built on it is never left blank.
TEST(VipsText, KeepsTheCausesOnOneLineWithoutOperationNamesOrEchoes) {
  const struct {
    const char* raw;
    const char* cleaned;
  } cases[] = {
      {"vipspng: libpng read error\nvips2png: unable to write to target target\n",
       "libpng read error"},
      {"VipsJpeg: Premature end of input file\nVipsJpeg: Premature end of input file\n",
       "Premature end of input file"},
      {"/tmp/a b.heic: bad seek to 735\nheif: Invalid input: Unexpected end of file\n (2.100)\n",
       "Invalid input: Unexpected end of file"},
      {"TIFFFetchDirectory: source input: Seek error accessing TIFF directory\n"
       "vips__tiff_openin_source: unable to open source for input\n",
       "Seek error accessing TIFF directory"},
      {"", "the image library gave no reason"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleaned_vips_text(c.raw), c.cleaned) << c.raw;
  }
}

}  // namespace
}  // namespace trelvo

namespace trelvo {
namespace {

// The structural similarity of two pictures' luminance, with the usual 11-tap Gaussian window.
double ssim(const VImage& a, const VImage& b) {
  const auto luma = [](const VImage& image) {
    return image.colourspace(VIPS_INTERPRETATION_B_W).cast(VIPS_FORMAT_FLOAT);
  };
  // libvips blurs with an integer mask by default; its rounding would disturb the small variances
  // computed below.
  const auto blur = [](const VImage& image) {
    return image.gaussblur(1.5, VImage::option()->set("precision", VIPS_PRECISION_FLOAT));
  };
  const VImage x = luma(a);
  const VImage y = luma(b);
  const VImage mx = blur(x);
  const VImage my = blur(y);
  // Variance as the mean of squares minus the square of the mean, with the blur as the weighted
  // mean. In flat areas this subtracts two nearly equal numbers, which is why luma returns float.
  const VImage vx = blur(x * x) - mx * mx;
  const VImage vy = blur(y * y) - my * my;
  const VImage cxy = blur(x * y) - mx * my;
  // The constants scale with the 255 range, to 6.5025 and 58.5225, and keep the quotient defined
  // where both windows are flat or black. For identical pictures numerator and denominator are
  // equal and the score is 1.
  constexpr double C1 = (0.01 * 255) * (0.01 * 255);
  constexpr double C2 = (0.03 * 255) * (0.03 * 255);
  return (((mx * my * 2 + C1) * (cxy * 2 + C2)) / ((mx * mx + my * my + C1) * (vx + vy + C2)))
      .avg();
}

// Real camera photos (Debian's MATE wallpapers), cut to a part at the camera's own resolution so
// that sensor detail and noise stay while the test stays quick. Each copy, against a Lanczos
// resample of every pixel, must be as similar as vipsthumbnail's at the same size and quality.
TEST(Resize, CameraPhotosComeOutAtLeastAsFaithfulAsVipsthumbnail) {
  const struct {
    const char* photo;
    int limit;
  } cases[] = {
      {"/usr/share/backgrounds/mate/nature/Wood.jpg", 560},
      {"/usr/share/backgrounds/mate/nature/Wood.jpg", 290},
      {"/usr/share/backgrounds/mate/nature/Blinds.jpg", 290},
      {"/usr/share/backgrounds/mate/nature/Dune.jpg", 560},
      {"/usr/share/backgrounds/mate/nature/Dune.jpg", 290},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.photo);
    const VImage whole = VImage::new_from_file(c.photo);
    // The part is taken from the centre, so a photo must measure at least 1200 x 900; a smaller
    // one gives a negative offset and the crop fails.
    const VImage part =
        whole.crop((whole.width() - 1200) / 2, (whole.height() - 900) / 2, 1200, 900);
    const std::string input = jpeg_bytes(part, 92);
    const VImage original = VImage::new_from_buffer(input, "");
    const FitSize size = fit_size(1200, 900, c.limit);
    // What the copy should look like: a Lanczos resample of every decoded pixel.
    const VImage reference =
        original.resize(static_cast<double>(size.width) / 1200,
                        VImage::option()
                            ->set("vscale", static_cast<double>(size.height) / 900)
                            ->set("kernel", VIPS_KERNEL_LANCZOS3));

    // VIPS_SIZE_FORCE makes the thumbnail take both sides as given. Keeping the aspect ratio could
    // round 217.5 differently from fit_size, which truncates it to 217 at limit 290, and the
    // pictures would no longer line up.
    const std::string peer_bytes =
        jpeg_bytes(VImage::thumbnail_buffer(
                       copy_to_blob(input).get(), size.width,
                       VImage::option()->set("height", size.height)->set("size", VIPS_SIZE_FORCE)),
                   60);
    const VImage peer = VImage::new_from_buffer(peer_bytes, "");
    ASSERT_EQ(peer.width(), reference.width());
    const double peer_ssim = ssim(peer, reference);
    // Decoding at the smallest JPEG scale that covers the target leaves a 1.03x to 1.1x Lanczos
    // step, which loses 0.001 to 0.005 here; a decode that leaves 2x loses nothing.
    for (const auto& [scaling, loss] :
         {std::pair(DctScaling::kTwiceFitted, 0.0005), std::pair(DctScaling::kFitted, 0.006)}) {
      const Picture fitted =
          resize_if_needed(Picture::open_memory(input).with_dct_scaling(scaling), c.limit);
      // Quality 60 matches the peer's, so what separates the two scores is the scaling and not the
      // compression.
      const std::string ours_bytes = encode_jpeg(fitted, 60);
      const VImage ours = VImage::new_from_buffer(ours_bytes, "");
      ASSERT_EQ(ours.width(), reference.width());
      ASSERT_EQ(ours.height(), reference.height());
      const double ours_ssim = ssim(ours, reference);
      RecordProperty(std::string("ssim_") + std::to_string(c.limit) +
                         (scaling == DctScaling::kFitted ? "_fitted" : "_twice"),
                     std::to_string(ours_ssim) + " vs " + std::to_string(peer_ssim));
      // The bar is relative to the peer's score on the same photo, because the absolute value
      // depends on how much fine detail the photo holds.
      EXPECT_GE(ours_ssim, peer_ssim - loss) << c.limit;
    }
  }
}

// The result is the largest of 1, 2, 4 and 8 that still leaves both sides at least the fitted
// size, or twice it for kTwiceFitted. For 4000x3000 to 1280x960, 4 would give 1000, under 1280, so
// kFitted takes 2; kTwiceFitted needs 2560 and stays at 1. One pixel tips it: a width of 1000
// allows 4, while 1001 allows only 2.
TEST(Resize, JpegScaledDecodingCoversTheFittedSizeOrTwiceIt) {
  const struct {
    int width, height, min_width, min_height;
    int twice, fitted;
  } cases[] = {
      {4000, 3000, 1280, 960, 1, 2}, {4000, 3000, 1000, 750, 2, 4}, {4000, 3000, 999, 749, 2, 4},
      {4000, 3000, 1001, 750, 1, 2}, {4000, 3000, 480, 360, 4, 8},  {4000, 3000, 4000, 3000, 1, 1},
      {3000, 4000, 959, 1280, 1, 2}, {2481, 3508, 905, 1280, 1, 2}, {800, 600, 90, 67, 4, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " for " +
                 std::to_string(c.min_width) + "x" + std::to_string(c.min_height));
    EXPECT_EQ(dct_shrink(c.width, c.height, c.min_width, c.min_height, DctScaling::kTwiceFitted),
              c.twice);
    EXPECT_EQ(dct_shrink(c.width, c.height, c.min_width, c.min_height, DctScaling::kFitted),
              c.fitted);
  }
  // The fitted size stays exact whatever the scaled decode rounds to.
  for (const auto& [w, h, limit] : {std::tuple(1999, 1001, 999), std::tuple(4001, 2999, 1000),
                                    std::tuple(1283, 963, 320), std::tuple(641, 479, 80)}) {
    // These sides do not divide evenly by the decode scale: half of 1999 is no whole number, so
    // the decoder rounds and the last resample has to absorb the difference.
    const Picture fitted = resize_if_needed(
        Picture::open_memory(jpeg_bytes(photo_like(w, h))).with_dct_scaling(DctScaling::kFitted),
        limit);
    const FitSize want = fit_size(w, h, limit);
    EXPECT_EQ(fitted.width(), want.width) << w << "x" << h;
    EXPECT_EQ(fitted.height(), want.height) << w << "x" << h;
    (void)fitted.image().avg();
  }
}

// Pixels derived from a JPEG, fitted smaller again, are fitted from themselves: decoding the
// source at a scale chosen for their size would give other pixels, or the source's own.
TEST(Resize, DerivedPixelsAreFittedFromThemselvesNotFromTheirSource) {
  // Multiplying by 0 and adding 255 keeps the size and bands of the generated photo while making
  // it plain white; the arithmetic yields float, hence the cast.
  const Picture white =
      Picture::open_memory(jpeg_bytes((photo_like(4000, 3000) * 0 + 255).cast(VIPS_FORMAT_UCHAR)))
          .with_dct_scaling(DctScaling::kFitted);
  // The derived picture has the opposite colour to its source, so any pixel taken from the JPEG
  // would show. copy_memory renders it at once into a buffer of its own.
  const Picture black = white.derive(
      (photo_like(1280, 960) * 0).cast(VIPS_FORMAT_UCHAR).copy_memory(), PictureMode::kRgb);
  const Picture fitted = resize_if_needed(black, 480);
  EXPECT_EQ(fitted.width(), 480);
  // Decoding the white source again would average about 255; black pixels fitted from themselves
  // stay at 0.
  EXPECT_LT(fitted.image().avg(), 1.0);
}

}  // namespace
}  // namespace trelvo
