// The memory estimate that bounds how many pictures are re-encoded at once, read from headers
// that ImageMagick and PIL write.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "picture/picture_header.h"
#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

using testing::TempDir;

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr std::uint64_t PIXELS = std::uint64_t{WIDTH} * HEIGHT;

TEST(ReencodingEstimate, CountsWholeCoefficientsOnlyWhereTheDecoderKeepsThem) {
  struct Row {
    const char* name;
    // Writes a 640 x 480 picture to the path that follows.
    std::string make;
    int max_size;
    // The estimate in bytes per pixel.
    double per_pixel;
    DctScaling scaling = DctScaling::kTwiceFitted;
  };
  const std::string source = "convert -size 640x480 plasma:fractal -seed 3 ";
  const std::string pil =
      "/usr/bin/python3 -c 'import sys; from PIL import Image; "
      "Image.effect_mandelbrot((640, 480), (-2, -1.5, 1, 1.5), 60)";
  const Row rows[] = {
      // Fitted from a few strips: 2 bytes a pixel.
      {"baseline 4:2:0, fitted", source + "-sampling-factor 2x2 -quality 85", 320, 2},
      // Held whole with the encoder's coefficients.
      {"baseline 4:2:0, own size", source + "-sampling-factor 2x2 -quality 85", 0, 6},
      {"baseline, larger limit", source + "-quality 85", 1280, 6},
      // Plus 2 bytes for each of 1.5 samples a pixel.
      {"progressive 4:2:0", source + "-sampling-factor 2x2 -interlace Plane", 320, 5},
      // Plus 2 bytes for each of 3 samples a pixel.
      {"progressive 4:4:4", source + "-sampling-factor 1x1 -interlace Plane", 320, 8},
      {"progressive grey", source + "-colorspace Gray -interlace Plane", 320, 4},
      {"PIL progressive 4:2:0",
       pil + ".convert(\"RGB\").save(sys.argv[1], progressive=True, subsampling=2)' ", 320, 5},
      {"PIL baseline grey", pil + ".save(sys.argv[1])' ", 320, 2},
      // Decoded at 1/2: a quarter of the pixels stream through, the coefficients stay whole.
      {"baseline 4:2:0, decoded at 1/2", source + "-sampling-factor 2x2 -quality 85", 320, 0.5,
       DctScaling::kFitted},
      {"progressive 4:2:0, decoded at 1/2", source + "-sampling-factor 2x2 -interlace Plane", 320,
       3.5, DctScaling::kFitted},
      {"baseline, own size, any scaling", source + "-quality 85", 0, 6, DctScaling::kFitted},
      {"PNG", source, 320, 4},
  };
  TempDir dir;
  for (const Row& row : rows) {
    const bool png = std::string(row.name) == "PNG";
    const std::string path = dir.file(png ? "picture.png" : "picture.jpg");
    ASSERT_EQ(std::system((row.make + " '" + path + "'").c_str()), 0) << row.name;
    const std::optional<std::uint64_t> estimate =
        reencoding_bytes_estimate(testing::read_bytes(path), row.max_size, row.scaling);
    ASSERT_TRUE(estimate.has_value()) << row.name;
    EXPECT_EQ(*estimate, static_cast<std::uint64_t>(row.per_pixel * PIXELS)) << row.name;
  }
}

TEST(ReencodingEstimate, ReadsTheFrameWithoutTheScanAndNothingWithoutAFrame) {
  TempDir dir;
  const std::string path = dir.file("picture.jpg");
  ASSERT_EQ(std::system(("convert -size 640x480 plasma:fractal -seed 3 -interlace Plane "
                         "-sampling-factor 2x2 '" +
                         path + "'")
                            .c_str()),
            0);
  const std::string jpeg = testing::read_bytes(path);
  const std::size_t scan = jpeg.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  EXPECT_EQ(reencoding_bytes_estimate(jpeg.substr(0, scan), 320), 5 * PIXELS);

  const std::size_t frame = jpeg.find("\xFF\xC2");
  ASSERT_NE(frame, std::string::npos);
  EXPECT_EQ(reencoding_bytes_estimate(jpeg.substr(0, frame + 6), 320), std::nullopt);
  EXPECT_EQ(reencoding_bytes_estimate("GIF89a", 320), std::nullopt);
  EXPECT_EQ(reencoding_bytes_estimate("", 320), std::nullopt);
}

}  // namespace
}  // namespace trelvo
