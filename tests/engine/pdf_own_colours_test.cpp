// Pictures in spot colours are re-encoded in them: as a JPEG where it holds their colorants, and
// fitted and deflated otherwise; with deep, palette drawings keep their palette, re-packed without
// loss.
// Ghostscript writes the spot colour photos from PostScript, and img2pdf the palette PNGs that
// ImageMagick makes; copies are judged by Ghostscript's renders, which show spot colours as print
// does, and by the colour spaces and data the pages' images have.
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
using ::testing::HasSubstr;
using testing::TempDir;
using vips::VImage;

constexpr int W = 600;
constexpr int H = 400;

std::string raw_samples(const VImage& image) {
  std::size_t size = 0;
  const std::unique_ptr<void, decltype(&g_free)> data(image.write_to_memory(&size), g_free);
  return std::string(static_cast<const char*>(data.get()), size);
}

// Four pages of a photo each, written by Ghostscript: in one spot colour, in four colorants of
// which one is a spot colour, in two spot colours, and in five colorants.
std::string spot_colour_pdf(TempDir& dir) {
  const VImage photo = testing::photo_like(W, H);
  const VImage ink = (255 - photo).cast(VIPS_FORMAT_UCHAR);
  testing::write_bytes(dir.file("one.raw"), raw_samples(ink[1]));
  testing::write_bytes(dir.file("four.raw"),
                       raw_samples(ink.bandjoin(VImage::black(W, H) + 30).cast(VIPS_FORMAT_UCHAR)));
  testing::write_bytes(dir.file("two.raw"), raw_samples(ink[0].bandjoin(ink[2])));
  testing::write_bytes(
      dir.file("five.raw"),
      raw_samples(
          VImage::bandjoin({ink, VImage::black(W, H) + 20, ink[1] / 2}).cast(VIPS_FORMAT_UCHAR)));
  const auto picture = [&](const std::string& space, const std::string& decode,
                           const std::string& file) {
    return space + " setcolorspace gsave 300 200 scale << /ImageType 1 /Width " +
           std::to_string(W) + " /Height " + std::to_string(H) + " /BitsPerComponent 8 /Decode " +
           decode + " /ImageMatrix [" + std::to_string(W) + " 0 0 -" + std::to_string(H) + " 0 " +
           std::to_string(H) + "] /DataSource (" + dir.file(file) +
           ") (r) file >> image grestore showpage\n";
  };
  testing::write_bytes(
      dir.file("spot.ps"),
      "%!PS\n<< /PageSize [300 200] >> setpagedevice\n" +
          picture("[/Separation /PANTONE_185_C /DeviceCMYK "
                  "{ dup 0.05 mul exch dup 0.9 mul exch 0.8 mul 0 }]",
                  "[0 1]", "one.raw") +
          picture("[/DeviceN [/Cyan /Magenta /Yellow /PANTONE_871_C] /DeviceCMYK {}]",
                  "[0 1 0 1 0 1 0 1]", "four.raw") +
          picture("[/DeviceN [/PANTONE_185_C /PANTONE_300_C] /DeviceCMYK "
                  "{ exch dup 0.5 mul exch 0 }]",
                  "[0 1 0 1]", "two.raw") +
          picture("[/DeviceN [/Cyan /Magenta /Yellow /Black /PANTONE_300_C] /DeviceCMYK "
                  "{ 0.8 mul exch 0.3 mul add }]",
                  "[0 1 0 1 0 1 0 1 0 1]", "five.raw"));
  const std::string pdf = dir.file("spot.pdf");
  testing::command_output("gs -q -dNOPAUSE -dBATCH -dSAFER --permit-file-read='" +
                          dir.path().string() + "/' -sDEVICE=pdfwrite -o '" + pdf + "' '" +
                          dir.file("spot.ps") + "'");
  return pdf;
}

std::vector<std::string> compressed(const std::string& input, const std::string& copy, int max_size,
                                    bool deep) {
  CompressSettings settings = testing::settings_of(60, max_size);
  settings.deep = deep;
  std::vector<std::string> lines;
  compress_pdf({input, copy, settings, [&](const std::string& line) { lines.push_back(line); }});
  EXPECT_EQ(testing::qpdf_problems(copy), "");
  return lines;
}

// MuPDF turns the tints into RGB as it shows them, which Ghostscript does not (19 to 25 dB apart
// on these pages): copies keep them as tints, which show as before in either reader.
TEST(PdfOwnColours, SpotColourPhotosStayInTheirColours) {
  TRELVO_NEEDS(testing::have_program("gs"), "Ghostscript missing");
  TempDir dir;
  const std::string input = spot_colour_pdf(dir);
  ASSERT_EQ(testing::pdf_page_images(input, 0).at(0).colorspace, "Separation");
  ASSERT_EQ(testing::pdf_page_images(input, 2).at(0).filter, "FlateDecode");
  ASSERT_EQ(testing::pdf_page_images(input, 3).at(0).colorspace, "DeviceN");

  const struct {
    const char* what;
    const char* filter;
  } pages[] = {
      {"one spot colour", "DCTDecode"},
      {"four colorants", "DCTDecode"},
      {"two spot colours", "FlateDecode"},
      {"five colorants", "FlateDecode"},
  };
  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "default");
    const std::string copy = dir.file(deep ? "deep.pdf" : "default.pdf");
    compressed(input, copy, 512, deep);
    for (int page = 0; page < 4; ++page) {
      SCOPED_TRACE(pages[page].what);
      const testing::PdfImageInfo before = testing::pdf_page_images(input, page).at(0);
      const testing::PdfImageInfo after = testing::pdf_page_images(copy, page).at(0);
      EXPECT_EQ(after.colorspace, before.colorspace);
      EXPECT_EQ(after.filter, pages[page].filter);
      EXPECT_EQ(after.width, 512);
      EXPECT_LT(testing::pdf_raw_stream(copy, after.num).size(),
                testing::pdf_raw_stream(input, before.num).size());
      EXPECT_GE(testing::psnr(testing::ghostscript_render(input, page, 60),
                              testing::ghostscript_render(copy, page, 60)),
                40);
    }
  }

  // At their size already, tints that a JPEG does not hold stay exactly as stored.
  const std::string unfitted = dir.file("unfitted.pdf");
  const std::vector<std::string> lines = compressed(input, unfitted, 1280, false);
  for (int page = 2; page < 4; ++page) {
    SCOPED_TRACE(pages[page].what);
    const testing::PdfImageInfo before = testing::pdf_page_images(input, page).at(0);
    EXPECT_EQ(testing::pdf_raw_stream(unfitted, testing::pdf_page_images(unfitted, page).at(0).num),
              testing::pdf_raw_stream(input, before.num));
    EXPECT_THAT(lines, Contains(HasSubstr("image object " + std::to_string(before.num) + " (its " +
                                          (page == 2 ? "2" : "5") +
                                          " spot colours are at their size already)")));
  }
}

// A chart of 12 colours stored as 8-bit indices, and a photo reduced to 200 colours.
std::string palette_pdf(TempDir& dir) {
  const std::string chart = dir.file("chart.png");
  const std::string photo = dir.file("photo.png");
  testing::command_output(
      "convert -size 900x600 xc:white -fill '#1f4e79' -draw 'rectangle 40,40 860,120' "
      "-fill '#c00000' -draw 'circle 200,350 200,250' -fill '#70ad47' "
      "-draw 'rectangle 420,250 820,520' +dither -colors 12 -define png:bit-depth=8 "
      "-define png:color-type=3 '" +
      chart + "'");
  testing::photo_like(800, 500).pngsave(dir.file("rgb.png").c_str());
  testing::command_output("convert '" + dir.file("rgb.png") + "' -colors 200 PNG8:'" + photo + "'");
  const std::string pdf = dir.file("palette.pdf");
  testing::command_output("img2pdf '" + chart + "' '" + photo + "' -o '" + pdf + "'");
  return pdf;
}

// The chart keeps its palette and its pixels exactly, in less than it was stored in, unless the
// size limit fits it smaller; the photo is re-encoded as the default does.
TEST(PdfOwnColours, DeepKeepsPaletteDrawingsExactly) {
  TRELVO_NEEDS(testing::have_program("img2pdf") && testing::have_program("convert"),
               "img2pdf or ImageMagick missing");
  TempDir dir;
  const std::string input = palette_pdf(dir);
  const testing::PdfImageInfo chart = testing::pdf_page_images(input, 0).at(0);
  ASSERT_EQ(chart.colorspace, "Indexed");
  ASSERT_EQ(testing::pdf_page_images(input, 1).at(0).colorspace, "Indexed");
  const struct {
    int max_size;
    const char* chart_colorspace;
  } cases[] = {{1280, "Indexed"}, {512, "DeviceRGB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_size);
    const std::string copy = dir.file("copy" + std::to_string(c.max_size) + ".pdf");
    const std::vector<std::string> lines = compressed(input, copy, c.max_size, true);
    const testing::PdfImageInfo kept = testing::pdf_page_images(copy, 0).at(0);
    EXPECT_EQ(kept.colorspace, c.chart_colorspace);
    EXPECT_EQ(testing::pdf_page_images(copy, 1).at(0).filter, "DCTDecode");
    if (c.max_size == 1280) {
      EXPECT_LT(testing::pdf_raw_stream(copy, kept.num).size(),
                testing::pdf_raw_stream(input, chart.num).size());
      EXPECT_EQ(
          (testing::ghostscript_render(input, 0, 72) - testing::ghostscript_render(copy, 0, 72))
              .abs()
              .max(),
          0.0);
      EXPECT_THAT(lines, Contains(HasSubstr("Kept 1 palette image(s) with their palette, 1 of "
                                            "them re-packed without loss")));
    }
    EXPECT_GE(testing::psnr(testing::ghostscript_render(input, 1, 60),
                            testing::ghostscript_render(copy, 1, 60)),
              30);
  }
}

// A photo in a CIE-based space, as MuPDF writes it or as Ghostscript's pdfwrite rewrites it.
std::string calibrated_pdf(TempDir& dir, const std::string& space, bool ghostscript) {
  const VImage photo = testing::photo_like(W, H);
  testing::PdfBuilder pdf;
  pdf.add_image_page(pdf.add_stream("<< /Type /XObject /Subtype /Image /Width " +
                                        std::to_string(W) + " /Height " + std::to_string(H) +
                                        " /ColorSpace " + space + " /BitsPerComponent 8 >>",
                                    raw_samples(photo)));
  pdf.save(dir.file("built.pdf"));
  if (!ghostscript) return dir.file("built.pdf");
  const std::string pdf_path = dir.file("calibrated.pdf");
  testing::command_output("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o '" + pdf_path +
                          "' '" + dir.file("built.pdf") + "'");
  return pdf_path;
}

// Ghostscript shows these spaces as print does, and MuPDF 1.21 does not: it reads CalRGB as device
// RGB (24 dB off Ghostscript's render once that is the copy's space) and an ICC profile of Lab
// colours, which pdfwrite makes of a Lab space, with a decode array, as clipped RGB (11 dB). The
// copy keeps the space its samples are in, or the image as stored, so that either reader shows
// what it showed.
TEST(PdfOwnColours, CieBasedPhotosShowAsBefore) {
  TRELVO_NEEDS(testing::have_program("gs"), "Ghostscript missing");
  const struct {
    const char* space;
    bool ghostscript;
    const char* stored_as;
    bool kept_as_stored;
  } cases[] = {
      {"[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [1.8 1.8 1.8] /Matrix [0.4497 0.2446 "
       "0.0252 0.3163 0.6720 0.1412 0.1845 0.0833 0.9227] >>]",
       false, "CalRGB", false},
      {"[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>]", true, "ICCBased",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored_as);
    TempDir dir;
    const std::string input = calibrated_pdf(dir, c.space, c.ghostscript);
    const testing::PdfImageInfo before = testing::pdf_page_images(input, 0).at(0);
    ASSERT_EQ(before.colorspace, c.stored_as);
    const std::string copy = dir.file("copy.pdf");
    compressed(input, copy, 512, false);
    const testing::PdfImageInfo after = testing::pdf_page_images(copy, 0).at(0);
    EXPECT_EQ(after.colorspace, c.stored_as);
    if (c.kept_as_stored) {
      EXPECT_EQ(testing::pdf_raw_stream(copy, after.num),
                testing::pdf_raw_stream(input, before.num));
    } else {
      EXPECT_LT(testing::pdf_raw_stream(copy, after.num).size(),
                testing::pdf_raw_stream(input, before.num).size());
    }
    EXPECT_GE(testing::psnr(testing::ghostscript_render(input, 0, 60),
                            testing::ghostscript_render(copy, 0, 60)),
              35);
  }
}

// JPEG 2000 data of RGB and alpha that say so only by /SMaskInData, as libvips writes a
// codestream: MuPDF 1.21 reads its four components as CMYK, Ghostscript as RGB. A copy of
// MuPDF's reading was 9 dB off Ghostscript's render of the original; the image stays as stored.
TEST(PdfOwnColours, FourComponentJpegTwoThousandStaysAsStored) {
  TRELVO_NEEDS(testing::have_program("gs"), "Ghostscript missing");
  TempDir dir;
  const VImage rgba = testing::photo_like_rgba(W, H);
  const std::string jpx = dir.file("alpha.j2k");
  rgba.jp2ksave(jpx.c_str(), VImage::option()->set("Q", 60));
  testing::PdfBuilder pdf;
  pdf.add_image_page(pdf.add_stream("<< /Type /XObject /Subtype /Image /Width " +
                                        std::to_string(W) + " /Height " + std::to_string(H) +
                                        " /Filter /JPXDecode /SMaskInData 1 >>",
                                    testing::read_bytes(jpx)));
  const std::string input = dir.file("jpx.pdf");
  pdf.save(input);
  const std::string copy = dir.file("copy.pdf");
  const std::vector<std::string> lines = compressed(input, copy, 512, false);
  const testing::PdfImageInfo before = testing::pdf_page_images(input, 0).at(0);
  const testing::PdfImageInfo after = testing::pdf_page_images(copy, 0).at(0);
  EXPECT_EQ(testing::pdf_raw_stream(copy, after.num), testing::pdf_raw_stream(input, before.num));
  EXPECT_GE(testing::psnr(testing::ghostscript_render(input, 0, 60),
                          testing::ghostscript_render(copy, 0, 60)),
            40);
  EXPECT_THAT(lines, Contains(HasSubstr("(its four JPEG 2000 components are read as CMYK or as "
                                        "RGB and alpha)")));
}

}  // namespace
}  // namespace trelvo
