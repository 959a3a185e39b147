// With deep, an inline image of more than a few kilobytes becomes an image object that the
// pipeline re-encodes and fits like any other; small ones stay inline. Pages are written by
// mutool create from page descriptions that hold the inline images as ASCII hex; copies are
// judged by the images the pages name and by renders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pdf/route.h"
#include "tests/engine/pdf_fixtures.h"
#include "tests/engine/route_fixture.h"
#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

using ::testing::Contains;
using ::testing::Not;
using testing::TempDir;
using vips::VImage;

// An inline grey image of `width` x `height` photo-like samples as ASCII hex, drawn at `place`.
std::string inline_image(int width, int height, const std::string& place) {
  const VImage grey = testing::photo_like(width, height).colourspace(VIPS_INTERPRETATION_B_W);
  std::size_t size = 0;
  const std::unique_ptr<void, decltype(&g_free)> pixels(grey.write_to_memory(&size), g_free);
  const auto* bytes = static_cast<const unsigned char*>(pixels.get());
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    hex += DIGITS[bytes[i] >> 4];
    hex += DIGITS[bytes[i] & 15];
    if (i % 40 == 39) hex += '\n';
  }
  return "q " + place + " cm\nBI /W " + std::to_string(width) + " /H " + std::to_string(height) +
         " /CS /G /BPC 8 /F /AHx ID\n" + hex + ">\nEI Q\n";
}

TEST(PdfInline, DeepMakesLargeInlineImagesObjectsThatAreFittedAndLookTheSame) {
  TRELVO_NEEDS(testing::have_program("mutool"), "mutool missing");
  TempDir dir;
  // 600 x 400 shown 100 x 67 points, 140 pixels high at 150 dpi; 6 x 4 on the next page.
  // (A page that still holds an inline image is not walked for the sizes shown.)
  testing::write_bytes(dir.file("large.txt"),
                       "%%MediaBox 0 0 200 200\n0 0 1 rg 0 0 200 200 re f\n" +
                           inline_image(600, 400, "100 0 0 67 20 20"));
  testing::write_bytes(dir.file("small.txt"),
                       "%%MediaBox 0 0 200 200\n" + inline_image(6, 4, "40 0 0 40 140 140"));
  const std::string input = dir.file("inline.pdf");
  testing::command_output("mutool create -o '" + input + "' '" + dir.file("large.txt") + "' '" +
                          dir.file("small.txt") + "'");
  ASSERT_EQ(testing::pdf_page_count(input), 2);
  ASSERT_TRUE(testing::pdf_page_images(input, 0).empty());

  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "default");
    CompressSettings settings = testing::settings_of(60, 1280);
    settings.deep = deep;
    settings.fit_dpi = 150;
    settings.never_larger = true;
    const std::string copy = dir.file(deep ? "deep.pdf" : "default.pdf");
    std::vector<std::string> lines;
    compress_pdf({input, copy, settings, [&](const std::string& line) { lines.push_back(line); }});
    EXPECT_EQ(testing::qpdf_problems(copy), "");
    const std::vector<testing::PdfImageInfo> images = testing::pdf_page_images(copy, 0);
    const auto made = Contains("   Made 1 inline image(s) into image objects");
    if (deep) {
      ASSERT_EQ(images.size(), 1u);
      EXPECT_EQ(images[0].filter, "DCTDecode");
      EXPECT_EQ(images[0].width, 210);
      EXPECT_EQ(images[0].colorspace, "DeviceGray");
      EXPECT_THAT(lines, made);
    } else {
      EXPECT_TRUE(images.empty());
      EXPECT_THAT(lines, Not(made));
    }
    EXPECT_GT(
        testing::psnr(testing::render_page(input, 0, 150), testing::render_page(copy, 0, 150)),
        30.0);
    // The small one stays inline and draws as before.
    EXPECT_TRUE(testing::pdf_page_images(copy, 1).empty());
    EXPECT_EQ(
        (testing::render_page(input, 1, 150) - testing::render_page(copy, 1, 150)).abs().max(),
        0.0);
  }
}

// Ghostscript writes a LibreOffice report's photos inline when told to: with deep they are
// re-encoded, and the copy is a fraction of the input that renders alike.
TEST(PdfInline, GhostscriptsInlinePhotosAreReencoded) {
  TRELVO_NEEDS(testing::have_program("gs"), "Ghostscript missing");
  TempDir dir;
  const std::string input = dir.file("inline.pdf");
  testing::command_output(
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dMaxInlineImageSize=100000000 -o '" +
      input + "' '" + testing::fixture("libreoffice/report.pdf") + "'");
  const std::size_t images = testing::pdf_page_images(input, 0).size();
  CompressSettings settings = testing::settings_of(60, 1280);
  settings.deep = true;
  const std::string copy = dir.file("copy.pdf");
  std::vector<std::string> lines;
  compress_pdf({input, copy, settings, [&](const std::string& line) { lines.push_back(line); }});
  EXPECT_THAT(lines, Contains(::testing::StartsWith("   Made ")));
  EXPECT_GT(testing::pdf_page_images(copy, 0).size(), images);
  EXPECT_LT(testing::read_bytes(copy).size() * 4, testing::read_bytes(input).size());
  EXPECT_GT(testing::psnr(testing::render_page(input, 0), testing::render_page(copy, 0)), 30.0);
}

}  // namespace
}  // namespace trelvo
