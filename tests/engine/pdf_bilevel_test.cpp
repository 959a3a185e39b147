// Bilevel scans in a PDF stay bilevel: stored 1-bit images are re-packed as CCITT G4 where that
// is smaller and kept otherwise, at their own pixel size, whatever the size limits. Scans are
// made by ImageMagick, MuPDF's mutool, Ghostscript's pdfwrite and img2pdf; copies are judged by
// renders of MuPDF and Ghostscript, pixel for pixel, and by the size of the image streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pdf/route.h"
#include "tests/engine/pdf_fixtures.h"
#include "tests/engine/route_fixture.h"
#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using testing::TempDir;
using vips::VImage;

void shell(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// Page 1 of the PDF as Ghostscript renders it, grey at 100 dpi.
VImage ghostscript_render(const std::string& pdf, const std::string& png) {
  shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pnggray -r100 -dFirstPage=1 -dLastPage=1 -o '" +
        png + "' '" + pdf + "'");
  return VImage::new_from_buffer(testing::read_bytes(png), "").copy_memory();
}

double largest_difference(const VImage& a, const VImage& b) { return (a - b).abs().max(); }

// The program that puts ImageMagick's 1-bit PNG of the scan into a PDF.
enum class Maker { kMutool, kGhostscript, kImg2pdf };

struct Scan {
  const char* name;
  // ImageMagick's options for the scan's picture, drawn on a white page of 1700 x 2200 pixels.
  const char* picture;
  Maker maker;
  // Ghostscript's distiller parameters for the images of its rewrite of mutool's PDF.
  const char* distiller;
  const char* stored_filter;  // in the input
  const char* copy_filter;
};

void PrintTo(const Scan& scan, std::ostream* out) { *out << scan.name; }

constexpr const char* TEXT =
    "-fill black -pointsize 60 -draw \"text 100,300 'Signed contract, page one'\" "
    "-draw 'rectangle 100,400 1500,404' -draw \"text 100,700 'Total due 1234.56'\"";

const Scan SCANS[] = {
    {"text behind Flate with PNG rows", TEXT, Maker::kGhostscript, "/MonoImageFilter /FlateEncode",
     "FlateDecode", "CCITTFaxDecode"},
    {"text uncompressed", TEXT, Maker::kGhostscript, "/EncodeMonoImages false", "",
     "CCITTFaxDecode"},
    {"text already in G4", TEXT, Maker::kMutool, "", "CCITTFaxDecode", "CCITTFaxDecode"},
    {"text as a PNG in img2pdf's Flate", TEXT, Maker::kImg2pdf, "", "FlateDecode",
     "CCITTFaxDecode"},
    // Noise is where G4 is far larger than Flate: the stored data stay. (A patch of it: MuPDF's
    // G4 encoder grows its buffer a few bytes at a time, which a sanitizer's realloc copies.)
    {"noise behind Flate",
     "\\( -size 400x400 xc: -seed 3 +noise Random -channel G -separate \\) -geometry +100+100 "
     "-composite",
     Maker::kGhostscript, "/MonoImageFilter /FlateEncode", "FlateDecode", "FlateDecode"},
};

class PdfBilevelScans : public ::testing::TestWithParam<Scan> {};

TEST_P(PdfBilevelScans, StayBilevelAtTheirOwnSizeAndOnlyShrink) {
  TRELVO_NEEDS(testing::have_program("mutool") && testing::have_program("convert") &&
                   testing::have_program("gs") && testing::have_program("img2pdf"),
               "mutool, ImageMagick, Ghostscript or img2pdf missing");
  const Scan& scan = GetParam();
  TempDir dir;
  shell("convert -size 1700x2200 xc:white " + std::string(scan.picture) + " -monochrome '" +
        dir.file("scan.png") + "'");
  testing::write_bytes(dir.file("page.txt"), "%%MediaBox 0 0 612 792\n%%Image Im0 " +
                                                 dir.file("scan.png") +
                                                 "\nq 612 0 0 792 0 0 cm /Im0 Do Q\n");
  std::string input = dir.file("mutool.pdf");
  shell("mutool create -o '" + input + "' '" + dir.file("page.txt") + "'");
  if (scan.maker == Maker::kImg2pdf) {
    input = dir.file("img2pdf.pdf");
    shell("img2pdf '" + dir.file("scan.png") + "' -o '" + input + "'");
  } else if (scan.maker == Maker::kGhostscript) {
    input = dir.file("scan.pdf");
    shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dCompressPages=false -o '" + input +
          "' -c '<< " + scan.distiller +
          " /DownsampleMonoImages false >> setdistillerparams' -f '" + dir.file("mutool.pdf") +
          "'");
  }
  const std::vector<testing::PdfImageInfo> in = testing::pdf_page_images(input, 0);
  ASSERT_EQ(in.size(), 1u);
  ASSERT_EQ(in[0].filter, scan.stored_filter);
  const std::string stored = testing::pdf_raw_stream(input, in[0].num);
  const VImage mupdf_seen = testing::render_page(input, 0, 100);
  const VImage ghostscript_seen = ghostscript_render(input, dir.file("in.png"));

  // Both limits would fit a picture far smaller; with never-larger or without, alike.
  for (const bool never_larger : {false, true}) {
    SCOPED_TRACE(never_larger ? "never larger" : "plain");
    CompressSettings settings = testing::settings_of(60, 1024);
    settings.fit_dpi = 72;
    settings.never_larger = never_larger;
    std::vector<std::string> lines;
    const std::string copy = dir.file("copy.pdf");
    compress_pdf({input, copy, settings, [&](const std::string& line) { lines.push_back(line); }});
    EXPECT_THAT(lines, Contains(HasSubstr("   Kept 1 bilevel image(s) bilevel")));

    EXPECT_EQ(testing::qpdf_problems(copy), "");
    const std::vector<testing::PdfImageInfo> out = testing::pdf_page_images(copy, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].filter, scan.copy_filter);
    EXPECT_EQ(out[0].width, 1700);
    EXPECT_EQ(out[0].height, 2200);
    const std::string data = testing::pdf_raw_stream(copy, out[0].num);
    if (std::string(scan.copy_filter) == scan.stored_filter) {
      EXPECT_EQ(data, stored);
    } else {
      EXPECT_LT(data.size(), stored.size());
    }
    EXPECT_EQ(largest_difference(mupdf_seen, testing::render_page(copy, 0, 100)), 0.0);
    EXPECT_EQ(largest_difference(ghostscript_seen, ghostscript_render(copy, dir.file("out.png"))),
              0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Makers, PdfBilevelScans, ::testing::ValuesIn(SCANS),
                         [](const ::testing::TestParamInfo<Scan>& row) {
                           std::string name;
                           for (const char* c = row.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
                           }
                           return name;
                         });

// A two-colour palette of one bit an index is bilevel too: re-packed, its palette stays.
TEST(PdfBilevel, OneBitPaletteKeepsItsColours) {
  TRELVO_NEEDS(testing::have_program("convert"), "ImageMagick missing");
  TempDir dir;
  testing::PdfBuilder pdf;
  constexpr int W = 800;
  constexpr int H = 600;
  // Lines of text, where G4 beats Flate as it does on scans.
  shell(
      "convert -size 800x600 xc:white -fill black -pointsize 40 -draw \"text 40,100 'Signed "
      "contract'\" -draw \"text 40,300 'Total due 1234.56'\" -monochrome -depth 8 '" +
      dir.file("ink.png") + "'");
  const VImage ink =
      VImage::new_from_buffer(testing::read_bytes(dir.file("ink.png")), "")[0].copy_memory();
  ASSERT_EQ(ink.width(), W);
  std::size_t size = 0;
  const std::unique_ptr<void, decltype(&g_free)> pixels(ink.write_to_memory(&size), g_free);
  const auto* level = static_cast<const unsigned char*>(pixels.get());
  std::string bits;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; x += 8) {
      int byte = 0;
      for (int i = 0; i < 8; ++i) byte = (byte << 1) | (level[y * W + x + i] < 128 ? 1 : 0);
      bits += static_cast<char>(byte);
    }
  }
  const int image = pdf.add_stream(
      "<< /Type /XObject /Subtype /Image /Width 800 /Height 600 "
      "/BitsPerComponent 1 /ColorSpace [/Indexed /DeviceRGB 1 "
      "<C02010 2040E0>] >>",
      bits);
  pdf.add_image_page(image);
  const std::string input = dir.file("palette.pdf");
  pdf.save(input);
  const std::string copy = dir.file("copy.pdf");
  std::vector<std::string> lines;
  compress_pdf({input, copy, testing::settings_of(60, 1280),
                [&](const std::string& line) { lines.push_back(line); }});
  const std::vector<testing::PdfImageInfo> out = testing::pdf_page_images(copy, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].filter, "CCITTFaxDecode");
  EXPECT_EQ(out[0].colorspace, "Indexed");
  EXPECT_THAT(lines, Contains(HasSubstr("1 of them re-packed as CCITT G4")));
  EXPECT_EQ(
      largest_difference(testing::render_page(input, 0, 100), testing::render_page(copy, 0, 100)),
      0.0);
}

}  // namespace
}  // namespace trelvo
