// Flate data decoded without MuPDF, against what PNG decoders make of the same rows: the image
// data of a PNG file is exactly what a PDF stores behind Flate with predictor 15.
#include "pdf/flate_samples.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

using testing::read_bytes;
using testing::TempDir;
using vips::VImage;

// Decodes the file with libvips and returns its samples row by row, bands interleaved.
// write_to_memory hands over a buffer that must be released with g_free, so the bytes are copied
// into the vector before the pointer goes out of scope.
std::vector<unsigned char> pixels_of(const std::string& path) {
  std::size_t size = 0;
  const VImage image = VImage::new_from_file(path.c_str());
  const std::unique_ptr<void, decltype(&g_free)> memory(image.write_to_memory(&size), g_free);
  const auto* begin = static_cast<const unsigned char*>(memory.get());
  return std::vector<unsigned char>(begin, begin + size);
}

TEST(FlateSamples, PngRowsComeOutAsPngDecodersShowThem) {
  TempDir dir;
  const struct {
    const char* name;
    std::string path;  // an 8-bit PNG without interlacing
  } rows[] = {
      {"PngSuite grey", testing::fixture("png/basn0g08.png")},
      {"PngSuite RGB", testing::fixture("png/basn2c08.png")},
      {"PngSuite RGBA", testing::fixture("png/basn6a08.png")},
      {"PngSuite Paeth rows", testing::fixture("png/f04n2c08.png")},
      {"libpng choosing each row's filter", dir.file("adaptive.png")},
      {"PIL", dir.file("pil.png")},
  };
  // The table above only names its last two pictures; both have to be written before the loop
  // opens them. With every filter allowed, libpng picks one for each row, so a single file mixes
  // filter types.
  testing::photo_like(301, 97).pngsave(
      dir.file("adaptive.png").c_str(),
      VImage::option()->set("filter", VIPS_FOREIGN_PNG_FILTER_ALL)->set("compression", 9));
  ASSERT_EQ(std::system(("/usr/bin/python3 -c 'import sys; from PIL import Image; "
                         "Image.effect_mandelbrot((173, 61), (-2, -1.2, 1, 1.2), 90)"
                         ".convert(\"RGB\").save(sys.argv[1], optimize=True)' '" +
                         dir.file("pil.png") + "'")
                            .c_str()),
            0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const VImage header = VImage::new_from_file(row.path.c_str());
    // The layout comes from the file's own header, with the predictor on because PNG image data
    // starts each row with a filter byte.
    const FlateLayout layout{header.width(), header.height(), header.bands(), true};
    const std::optional<std::vector<unsigned char>> samples =
        flate_samples(testing::png_image_data(read_bytes(row.path)), layout);
    // The optional is dereferenced on the next line, so an empty result has to stop the test here.
    ASSERT_TRUE(samples.has_value());
    EXPECT_EQ(*samples, pixels_of(row.path));
  }
}

// Compresses into a buffer of the worst-case size. compress then overwrites size with the length
// really used, and the final resize drops the unused zero bytes, which would otherwise follow the
// stream as trailing data.
std::string deflated(const std::string& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  EXPECT_EQ(
      compress(reinterpret_cast<Bytef*>(out.data()), &size,
               reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size())),
      Z_OK);
  out.resize(size);
  return out;
}

TEST(FlateSamples, AnythingButWellFormedDataIsLeftToMuPdf) {
  const FlateLayout plain{40, 30, 3, false};
  std::string rows(40 * 30 * 3, '\0');
  // The pattern repeats after 251 bytes while a row has 120, so neighbouring rows differ and a
  // shifted or swapped row would show in the comparison.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<char>(i * 37 % 251);
  EXPECT_EQ(flate_samples(deflated(rows), plain),
            std::vector<unsigned char>(rows.begin(), rows.end()));
  // More data than the picture holds are ignored, as MuPDF's decoder ignores them.
  EXPECT_TRUE(flate_samples(deflated(rows + "tail"), plain).has_value());

  // Each entry breaks one thing. substr(1) leaves 3599 of the 3600 bytes the layout needs. The
  // filter case has the right length, three rows of 1 + 4 * 3 bytes being 39, so only its first
  // filter byte can be the reason for refusal: PNG defines types 0 to 4.
  const struct {
    const char* name;
    std::string data;
    FlateLayout layout;
  } refused[] = {
      {"a row short", deflated(rows.substr(1)), plain},
      {"not zlib", rows, plain},
      {"zlib cut off", deflated(rows).substr(0, deflated(rows).size() / 2), plain},
      {"filter type 5",
       deflated(std::string("\x05") + std::string(12, 'a') + std::string(26, '\0')),
       {4, 3, 3, true}},
      {"no pixels", deflated(rows), {0, 3, 3, false}},
  };
  for (const auto& row : refused) {
    EXPECT_EQ(flate_samples(row.data, row.layout), std::nullopt) << row.name;
  }
}

// Most significant byte first, as PNG stores its integers: 203 becomes 00 00 00 CB.
std::string be32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The length counts the data alone, while the checksum covers type and data together. An empty
// chunk such as IEND therefore still takes 12 bytes.
std::string chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  return be32(static_cast<std::uint32_t>(data.size())) + body +
         be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                               static_cast<uInt>(body.size()))));
}

// Deflated rows are what a PNG file holds as its image data, so libpng judges them: as grey, grey
// with alpha, RGB and RGBA, from bands of stripes, a photo and noise, whose rows take each filter.
TEST(FlateSamples, DeflatedRowsReadAsPngDecodersReadThem) {
  TempDir dir;
  const VImage photo = testing::photo_like(203, 90);
  // Steps of 37 that wrap at 256: column 6 holds 222 and column 7 holds 3.
  const VImage stripes = (VImage::xyz(203, 30)[0] * 37 % 256).cast(VIPS_FORMAT_UCHAR);
  const VImage noise = (VImage::gaussnoise(203, 30) * 3).cast(VIPS_FORMAT_UCHAR);
  // Four strips of 203 by 30 with four bands each, stacked to 203 by 120. The noise is embedded at
  // row 30 because the crop of the third strip starts there, which makes it line up exactly.
  const VImage mixed =
      VImage::arrayjoin(
          {VImage::bandjoin({stripes, stripes, stripes, stripes}),
           VImage::bandjoin({photo, photo[1]}).crop(0, 0, 203, 30),
           VImage::bandjoin({photo, noise.embed(0, 30, 203, 90)}).crop(0, 30, 203, 30),
           VImage::bandjoin({noise, photo[0].crop(0, 0, 203, 30), noise, noise})},
          VImage::option()->set("across", 1))
          .cast(VIPS_FORMAT_UCHAR);
  // PNG colour types indexed by bands - 1, so two bands give 4 and three give 2.
  const char colour_types[] = {0, 4, 2, 6};
  for (int bands = 1; bands <= 4; ++bands) {
    SCOPED_TRACE(bands);
    const VImage samples = mixed.extract_band(0, VImage::option()->set("n", bands));
    std::size_t size = 0;
    const std::unique_ptr<void, decltype(&g_free)> memory(samples.write_to_memory(&size), g_free);
    const auto* pixels = static_cast<const unsigned char*>(memory.get());
    const FlateLayout layout{samples.width(), samples.height(), bands, true};
    const std::string rows = deflated_rows(pixels, layout);
    // The five bytes after width and height are bit depth, colour type, compression, filter method
    // and interlacing. The braces build a string of these byte values, zeros included.
    const std::string png = "\x89PNG\r\n\x1a\n" +
                            chunk("IHDR", be32(samples.width()) + be32(samples.height()) +
                                              std::string{8, colour_types[bands - 1], 0, 0, 0}) +
                            chunk("IDAT", rows) + chunk("IEND", "");
    testing::write_bytes(dir.file("rows.png"), png);
    // Two separate judges: libpng must accept the rows and show the same pixels, and flate_samples
    // must undo what deflated_rows did.
    EXPECT_EQ(pixels_of(dir.file("rows.png")), std::vector<unsigned char>(pixels, pixels + size));
    EXPECT_EQ(flate_samples(rows, layout), std::vector<unsigned char>(pixels, pixels + size));
  }
}

}  // namespace
}  // namespace trelvo
