// Flate data decoded without MuPDF, against what PNG decoders make of the same rows: the image
// data of a PNG file is exactly what a PDF stores behind Flate with predictor 15.
#include "pdf/flate_samples.h"

#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

using testing::read_bytes;
using testing::TempDir;
using vips::VImage;

// Decodes the file with libvips into one packed buffer. libvips allocates that buffer and the
// caller has to free it with g_free, so the bytes are copied into the vector before `memory` goes
// out of scope.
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
  // The table above holds just paths, so the two generated files can be written after it, but they
  // must exist before the loop opens them.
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
    // Width, height and bands come from the PNG's own header, and `true` says that each row starts
    // with a filter byte, which flate_samples has to undo.
    const FlateLayout layout{header.width(), header.height(), header.bands(), true};
    const std::optional<std::vector<unsigned char>> samples =
        flate_samples(testing::png_image_data(read_bytes(row.path)), layout);
    ASSERT_TRUE(samples.has_value());
    EXPECT_EQ(*samples, pixels_of(row.path));
  }
}

// compressBound gives the largest size the result can take; compress then lowers `size` to the
// length it really wrote, and the string is cut to it.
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
  // Without filter bytes the picture takes exactly 40 * 30 * 3 = 3600 bytes. The pattern below
  // repeats after 251 bytes while a row has 120, so neighbouring rows differ and a shifted row
  // would show.
  const FlateLayout plain{40, 30, 3, false};
  std::string rows(40 * 30 * 3, '\0');
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<char>(i * 37 % 251);
  EXPECT_EQ(flate_samples(deflated(rows), plain),
            std::vector<unsigned char>(rows.begin(), rows.end()));
  // More data than the picture holds are ignored, as MuPDF's decoder ignores them.
  EXPECT_TRUE(flate_samples(deflated(rows + "tail"), plain).has_value());

  // The first case yields 3599 of the 3600 bytes. The filter case has the right length, three rows
  // of 1 + 12 bytes = 39, so only its type 5 is wrong, as PNG defines types 0 to 4. A width of 0
  // needs no data, so there the layout itself is refused.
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

}  // namespace
}  // namespace trelvo
