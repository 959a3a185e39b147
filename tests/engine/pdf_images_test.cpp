/*
 * Drives the PDF route over documents built in memory or by outside tools, then reads the written
 * copy back to see what became of its images. A typical test fills a PdfBuilder, saves it to a
 * temporary directory, runs the route through run_route or compress_single_file, and compares the
 * log lines word for word. It then looks at the copy in two ways: as image dictionaries (filter,
 * size, colour space, mask) and as rendered pages measured against the original. The helpers at
 * the top make pixels and encoded streams of known kinds, so the expected result of each case can
 * be stated beforehand.
 */
#include "pdf/route.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "picture/fitted_pictures.h"
#include "picture/picture.h"
#include "picture/picture_fitting.h"
#include "platform/file_io.h"
#include "tests/engine/pdf_fixtures.h"
#include "tests/engine/route_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/single_file.h"
#include "trelvo/engine/compress.h"

namespace trelvo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::PdfBuilder;
using testing::PdfImageInfo;
using ::testing::StartsWith;
using testing::TempDir;
using vips::VImage;

constexpr int QUALITY = 60;
// The reason follows this prefix on the same line. The count in it is fixed at 1 because each
// broken image gets a line of its own.
const std::string SKIP_PREFIX = "   -> Skipped 1 broken image in PDF: ";

// The wording stays "image(s)" for one as for many, since the tests compare the whole line
// exactly.
std::string found_line(int count) {
  return "   Found " + std::to_string(count) + " image(s) in the PDF, optimizing...";
}

// Runs the route directly, without the dispatcher, and gathers what it logs in the order it
// arrives. An exception from compress_pdf passes through to the caller, which the tests of
// unreadable documents rely on.
std::vector<std::string> run_route(const std::string& input, const std::string& output,
                                   int max_size) {
  std::vector<std::string> lines;
  compress_pdf({input, output, testing::settings_of(QUALITY, max_size),
                [&](const std::string& line) { lines.push_back(line); }});
  return lines;
}

// Takes over the caller's reference to the blob. The bytes are copied before the unref because
// `data` points into memory the blob owns; the blob must not be used after this call.
std::string blob_text(VipsBlob* blob) {
  std::size_t size = 0;
  const void* data = vips_blob_get(blob, &size);
  std::string bytes(static_cast<const char*>(data), size);
  vips_area_unref(VIPS_AREA(blob));
  return bytes;
}

// The default of 90 lies well above QUALITY, so a copy encoded at 60 starts from a source with
// little damage of its own.
std::string jpeg_of(const VImage& image, int quality = 90) {
  return blob_text(image.jpegsave_buffer(VImage::option()->set("Q", quality)));
}

VImage grey_like(int width, int height) {
  return testing::photo_like(width, height).colourspace(VIPS_INTERPRETATION_B_W);
}

// Cyan, magenta and yellow are the complements of the RGB bands, and black is a flat 30. A pixel
// of (255, 0, 100) becomes (0, 255, 155, 30).
VImage cmyk_like(int width, int height) {
  const VImage rgb = testing::photo_like(width, height, 3);
  const VImage k = VImage::black(width, height) + 30;
  // The arithmetic leaves float bands, so they are cast back to bytes. The final copy changes no
  // pixel; it only tags the four bands as CMYK, which savers go by when they choose how to write
  // them.
  return (255 - rgb)
      .bandjoin(k)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
}

std::string raw_bytes(const VImage& image) {
  std::size_t size = 0;
  // libvips hands out this buffer as GLib memory, hence g_free as the deleter. The unique_ptr
  // releases it even if building the string throws.
  std::unique_ptr<void, decltype(&g_free)> data(image.write_to_memory(&size), g_free);
  return std::string(static_cast<const char*>(data.get()), size);
}

// A 600 x 400 image of 4-bit indexes into 16 colours over `base`.
int add_indexed(PdfBuilder& pdf, const std::string& base) {
  // The palette is written as a PDF hex string: 16 entries of three bytes, two digits each, 96
  // digits in all.
  std::string hex;
  for (int i = 0; i < 16; ++i) {
    // Red climbs, green falls and blue alternates, so neighbouring indexes have clearly different
    // colours. Entry 3 is (48, 207, 200) and is written as 30CFC8.
    for (const int value : {i * 16, 255 - i * 16, i % 2 == 0 ? 40 : 200}) {
      static constexpr char DIGITS[] = "0123456789ABCDEF";
      hex += DIGITS[value >> 4];
      hex += DIGITS[value & 15];
    }
  }
  const std::string grey = raw_bytes(grey_like(600, 400));
  std::string packed;
  // Packs two pixels into a byte, the left one in the high half, keeping the top four bits of
  // each. Greys 200 and 55 become 12 and 3, stored as 0xC3. PDF rows start on a byte boundary; the
  // even width of 600 means that no row needs padding and that `i + 1` stays inside the string.
  for (std::size_t i = 0; i < grey.size(); i += 2) {
    // Without the cast to unsigned char, a grey above 127 could be negative where char is signed,
    // and the shift would give a wrong index.
    const auto hi = static_cast<unsigned char>(grey[i]) >> 4;
    const auto lo = static_cast<unsigned char>(grey[i + 1]) >> 4;
    packed += static_cast<char>((hi << 4) | lo);
  }
  // The 15 after the base is the highest valid index, not the number of colours. The base is
  // pasted in as text, so it may be a name or an array such as `[/ICCBased 5 0 R]`.
  return pdf.add_stream(
      "<< /Type /XObject /Subtype /Image /Width 600 /Height 400 /BitsPerComponent 4 "
      "/ColorSpace [/Indexed " +
          base + " 15 <" + hex + ">] >>",
      packed);
}

// Loads the sRGB profile that libvips carries itself, so no profile file is needed. The callers
// store it as a stream with /N 3, its number of colour components.
std::string srgb_profile() {
  VipsBlob* blob = nullptr;
  if (vips_profile_load("srgb", &blob, nullptr) != 0) throw vips::VError();
  return blob_text(blob);
}

// Renders the same page, counted from 0, of both files and demands at least `min_psnr` decibels
// between them; higher means closer. The floors used here follow what happened to the page: 60
// where no picture was encoded again, 28 to 38 where one was.
void expect_renders_alike(const std::string& original, const std::string& copy, int page,
                          double min_psnr) {
  const double value =
      testing::psnr(testing::render_page(original, page), testing::render_page(copy, page));
  EXPECT_GE(value, min_psnr) << "page " << page;
}

// One document with an image of every kind the route meets, one per page, each drawn over a
// blue page so that lost transparency shows.
struct ImageCase {
  std::string name;
  // Size as stored in the input. The size expected in the copy is worked out from it with
  // fit_size.
  int width;
  int height;
  std::string colorspace;  // expected in the copy
  std::string decode;      // expected in the copy
  bool smask;              // expected in the copy
  // Lowest PSNR accepted between the rendered pages. The indexed and colour-key cases have lower
  // floors than the photographs, as their hard colour edges suit JPEG less well.
  double min_psnr;
  // Adds the image, along with objects it refers to such as a profile or a mask, and returns the
  // object number to draw on the page.
  std::function<int(PdfBuilder&)> add;
};

// The order is the page order: entry n is drawn on page n of kinds.pdf, counted from 0. The list
// is built anew for the setup and for each test run, so it must give the same entries every time.
std::vector<ImageCase> image_cases() {
  return {
      {"DCT RGB photo", 3000, 2000, "DeviceRGB", "", false, 38,
       [](PdfBuilder& pdf) {
         return pdf.add_jpeg(jpeg_of(testing::photo_like(3000, 2000)), 3000, 2000, 3);
       }},
      {"DCT grey", 1500, 1000, "DeviceGray", "", false, 38,
       [](PdfBuilder& pdf) { return pdf.add_jpeg(jpeg_of(grey_like(1500, 1000)), 1500, 1000, 1); }},
      {"DCT CMYK, Adobe-inverted", 1200, 800, "DeviceCMYK", "1 0 1 0 1 0 1 0", false, 38,
       [](PdfBuilder& pdf) {
         // A /Decode of 1 0 per component reads a stored 255 as no ink and a stored 0 as full ink.
         // The copy must carry the same array, or its colours would come out as negatives.
         return pdf.add_stream(
             "<< /Type /XObject /Subtype /Image /Width 1200 /Height 800 /ColorSpace /DeviceCMYK "
             "/BitsPerComponent 8 /Filter /DCTDecode /Decode [1 0 1 0 1 0 1 0] >>",
             jpeg_of(cmyk_like(1200, 800)));
       }},
      {"Flate RGB", 1200, 900, "DeviceRGB", "", false, 38,
       [](PdfBuilder& pdf) { return pdf.add_samples(testing::photo_like(1200, 900, 2)); }},
      {"Flate grey", 1100, 1300, "DeviceGray", "", false, 38,
       [](PdfBuilder& pdf) { return pdf.add_samples(grey_like(1100, 1300)); }},
      {"Flate CMYK", 1000, 800, "DeviceCMYK", "1 0 1 0 1 0 1 0", false, 38,
       [](PdfBuilder& pdf) { return pdf.add_samples(cmyk_like(1000, 800)); }},
      {"indexed, 4 bits per sample", 600, 400, "DeviceRGB", "", false, 28,
       [](PdfBuilder& pdf) { return add_indexed(pdf, "/DeviceRGB"); }},
      {"indexed over an ICC base", 600, 400, "ICCBased", "", false, 28,
       [](PdfBuilder& pdf) {
         // The profile goes in first because its object number becomes part of the text of the
         // colour space.
         const int icc = pdf.add_stream("<< /N 3 >>", srgb_profile());
         return add_indexed(pdf, "[/ICCBased " + std::to_string(icc) + " 0 R]");
       }},
      {"DCT with an ICC profile", 1400, 1000, "ICCBased", "", false, 38,
       [](PdfBuilder& pdf) {
         const int icc = pdf.add_stream("<< /N 3 >>", srgb_profile());
         return pdf.add_stream(
             "<< /Type /XObject /Subtype /Image /Width 1400 /Height 1000 /BitsPerComponent 8 "
             "/ColorSpace [/ICCBased " +
                 std::to_string(icc) + " 0 R] /Filter /DCTDecode >>",
             jpeg_of(testing::photo_like(1400, 1000, 7)));
       }},
      {"JPX", 1100, 800, "DeviceRGB", "", false, 38,
       [](PdfBuilder& pdf) {
         const std::string jpx = blob_text(testing::photo_like(1100, 800, 4).jp2ksave_buffer());
         return pdf.add_stream(
             "<< /Type /XObject /Subtype /Image /Width 1100 /Height 800 /ColorSpace /DeviceRGB "
             "/BitsPerComponent 8 /Filter /JPXDecode >>",
             jpx);
       }},
      {"soft mask, left half transparent", 1200, 900, "DeviceRGB", "", true, 38,
       [](PdfBuilder& pdf) {
         // Band 0 of xyz is the x coordinate, so columns 0 to 599 get 0 (transparent) and columns
         // 600 to 1199 get 255 (opaque).
         const VImage mask =
             (VImage::xyz(1200, 900)[0] >= 600).ifthenelse(255, 0).cast(VIPS_FORMAT_UCHAR);
         const int smask = pdf.add_samples(mask);
         return pdf.add_samples(testing::photo_like(1200, 900, 5),
                                "/SMask " + std::to_string(smask) + " 0 R");
       }},
      {"colour key, red square transparent", 800, 600, "DeviceRGB", "", true, 32,
       [](PdfBuilder& pdf) {
         const VImage xy = VImage::xyz(800, 600);
         // The comparisons are strict: the square covers x 201 to 599 and y 151 to 449.
         const VImage square = (xy[0] > 200) & (xy[0] < 600) & (xy[1] > 150) & (xy[1] < 450);
         const VImage red = VImage::black(800, 600, VImage::option()->set("bands", 3)) +
                            std::vector<double>{255, 0, 0};
         const VImage pixels =
             square.ifthenelse(red, testing::photo_like(800, 600, 6)).cast(VIPS_FORMAT_UCHAR);
         // The key hides pixels with red in 250 to 255 and green and blue in 0 to 5, which pure
         // red meets. JPEG shifts colours slightly, so a key of exact ranges would not hold in the
         // copy; that is why this case expects a soft mask in its place.
         return pdf.add_samples(pixels, "/Mask [250 255 0 5 0 5]");
       }},
  };
}

// Runs the same checks once per size limit. The input document is built once for the whole suite
// and shared, so a test may read it but must leave it as it was.
class PdfImageKinds : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    // The directory has to exist before input() is called, since that dereferences dir_. It stays
    // until TearDownTestSuite, after the last limit has run.
    dir_ = new TempDir();
    PdfBuilder pdf;
    for (const ImageCase& c : image_cases()) pdf.add_image_page(c.add(pdf));
    pdf.save(input());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string input() { return dir_->file("kinds.pdf"); }

  static TempDir* dir_;
};

TempDir* PdfImageKinds::dir_ = nullptr;

TEST_P(PdfImageKinds, EveryKindBecomesAFittedJpegThatLooksTheSame) {
  const int max_size = GetParam();
  const std::vector<ImageCase> cases = image_cases();
  // Both limits write into the shared directory, so the limit is part of the name and the runs do
  // not overwrite each other's copy.
  const std::string output = dir_->file("kinds_" + std::to_string(max_size) + ".pdf");
  // A file already stands at the output path. The page count and image checks below can pass only
  // if the route replaces it.
  testing::write_bytes(output, "an older copy");
  const std::string before = testing::read_bytes(input());

  // Exactly one line is allowed, so a skip message for any of the kinds fails the test too.
  EXPECT_THAT(run_route(input(), output, max_size),
              ElementsAre(found_line(static_cast<int>(cases.size()))));

  EXPECT_EQ(testing::read_bytes(input()), before);
  EXPECT_EQ(testing::qpdf_problems(output), "");
  EXPECT_FALSE(file_exists(output + ".tmp"));
  // Fatal on purpose: the loop below asks for each page by index and has no meaning if the counts
  // differ.
  ASSERT_EQ(testing::pdf_page_count(output), static_cast<int>(cases.size()));
  for (int page = 0; page < static_cast<int>(cases.size()); ++page) {
    const ImageCase& c = cases[page];
    SCOPED_TRACE(c.name);
    const std::vector<PdfImageInfo> images = testing::pdf_page_images(output, page);
    ASSERT_EQ(images.size(), 1u);
    // fit_size is taken as given here; the check is that the route arrives at the same size. Other
    // tests pin literal sizes, such as 2000 x 1500 under a limit of 1024 giving 1024 x 768.
    const FitSize fitted = fit_size(c.width, c.height, max_size);
    EXPECT_EQ(images[0].filter, "DCTDecode");
    EXPECT_EQ(images[0].width, fitted.width);
    EXPECT_EQ(images[0].height, fitted.height);
    EXPECT_EQ(images[0].colorspace, c.colorspace);
    EXPECT_EQ(images[0].decode, c.decode);
    EXPECT_EQ(images[0].has_smask, c.smask);
    expect_renders_alike(input(), output, page, c.min_psnr);
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, PdfImageKinds, ::testing::Values(0, 1024));

TEST(PdfImages, TransparencyAndCmykColourSurviveOnThePage) {
  TempDir dir;
  PdfBuilder pdf;
  // Left half transparent, right half opaque. With a limit of 128 both the picture and its mask
  // have to be reduced, and the edge between the halves must stay in place.
  const VImage mask = (VImage::xyz(400, 300)[0] >= 200).ifthenelse(255, 0).cast(VIPS_FORMAT_UCHAR);
  const int smask = pdf.add_samples(mask);
  pdf.add_image_page(
      pdf.add_samples(testing::photo_like(400, 300), "/SMask " + std::to_string(smask) + " 0 R"));
  // A flat CMYK colour: 100% cyan, which must not come back inverted.
  const VImage cyan = (VImage::black(400, 300, VImage::option()->set("bands", 4)) +
                       std::vector<double>{255, 0, 0, 0})
                          .cast(VIPS_FORMAT_UCHAR)
                          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
  pdf.add_image_page(pdf.add_samples(cyan));
  pdf.save(dir.file("in.pdf"));

  run_route(dir.file("in.pdf"), dir.file("out.pdf"), 128);

  const VImage masked = testing::render_page(dir.file("out.pdf"), 0);
  const std::vector<double> left = masked.getpoint(50, 100);    // transparent half: blue page
  const std::vector<double> right = masked.getpoint(150, 100);  // opaque half: the photo
  // Pure blue within 8 steps per channel, which allows for rounding but not for a mask that was
  // lost or turned round.
  EXPECT_NEAR(left[0], 0, 8);
  EXPECT_NEAR(left[1], 0, 8);
  EXPECT_NEAR(left[2], 255, 8);
  // The blue page has next to no red or green, so a sum above 60 shows that the photo itself was
  // painted.
  EXPECT_GT(right[0] + right[1], 60);

  // The copy is held against the original's rendering and not against a fixed RGB value, because
  // what cyan ink looks like on screen depends on the renderer's conversion.
  const std::vector<double> original =
      testing::render_page(dir.file("in.pdf"), 1).getpoint(100, 100);
  const std::vector<double> copy = testing::render_page(dir.file("out.pdf"), 1).getpoint(100, 100);
  for (int band = 0; band < 3; ++band) EXPECT_NEAR(copy[band], original[band], 8) << band;
}

TEST(PdfImages, TextOnlyPdfIsRewrittenWithoutACountLine) {
  TempDir dir;
  PdfBuilder pdf;
  pdf.add_page("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
               "BT /F1 24 Tf 20 100 Td (Hello, PDF) Tj ET");
  pdf.save(dir.file("text.pdf"));

  // With no image to work on, not even a count of 0 is logged, yet a valid copy is still written.
  EXPECT_THAT(run_route(dir.file("text.pdf"), dir.file("out.pdf"), 1280), IsEmpty());

  EXPECT_EQ(testing::qpdf_problems(dir.file("out.pdf")), "");
  expect_renders_alike(dir.file("text.pdf"), dir.file("out.pdf"), 0, 60);
}

TEST(PdfImages, ObjectDrawnOnSeveralPagesIsProcessedOnceAndShownEverywhere) {
  TempDir dir;
  PdfBuilder pdf;
  const int image = pdf.add_jpeg(jpeg_of(testing::photo_like(2000, 1500)), 2000, 1500, 3);
  // Pages count from 1 here but from 0 when they are read back, so pages 2, 5 and 9 are indexes 1,
  // 4 and 8.
  for (int page = 1; page <= 10; ++page) {
    if (page == 2 || page == 5 || page == 9) {
      pdf.add_image_page(image);
    } else {
      pdf.add_page("<< >>", "0 1 0 rg 10 10 50 50 re f");
    }
  }
  pdf.save(dir.file("shared.pdf"));

  // The count is of image objects, not of the places they are drawn: three uses of one object give
  // 1.
  EXPECT_THAT(run_route(dir.file("shared.pdf"), dir.file("out.pdf"), 1024),
              ElementsAre(found_line(1)));

  int shown = 0;
  for (int page = 0; page < 10; ++page) {
    const std::vector<PdfImageInfo> images = testing::pdf_page_images(dir.file("out.pdf"), page);
    // Pages with only the green square have no images and are passed over; `shown` makes sure that
    // the three others were really seen.
    if (images.empty()) continue;
    ++shown;
    EXPECT_EQ(images[0].filter, "DCTDecode");
    EXPECT_EQ(images[0].width, 1024);
    EXPECT_EQ(images[0].height, 768);
    expect_renders_alike(dir.file("shared.pdf"), dir.file("out.pdf"), page, 30);
  }
  EXPECT_EQ(shown, 3);
}

TEST(PdfImages, SamePixelsInTwoObjectsAreTwoEntries) {
  TempDir dir;
  PdfBuilder pdf;
  // The same bytes are stored twice under two object numbers. Each object is counted and replaced
  // by itself, so equal content does not lower the count to 1.
  const std::string jpeg = jpeg_of(testing::photo_like(1500, 1000));
  pdf.add_image_page(pdf.add_jpeg(jpeg, 1500, 1000, 3));
  pdf.add_image_page(pdf.add_jpeg(jpeg, 1500, 1000, 3));
  pdf.save(dir.file("twins.pdf"));

  EXPECT_THAT(run_route(dir.file("twins.pdf"), dir.file("out.pdf"), 1024),
              ElementsAre(found_line(2)));
  for (int page = 0; page < 2; ++page) {
    const std::vector<PdfImageInfo> images = testing::pdf_page_images(dir.file("out.pdf"), page);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 1024);
  }
}

TEST(PdfImages, ImagesInsideFormsAreFoundOnceAndFormLoopsEnd) {
  TempDir dir;
  PdfBuilder pdf;
  const int image = pdf.add_samples(testing::photo_like(1600, 1200));
  const int form = pdf.add_stream(
      "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im0 " +
          std::to_string(image) + " 0 R >> >> >>",
      "q 1 0 0 1 0 0 cm /Im0 Do Q");
  // The form also names itself among its resources, as a damaged file may.
  PdfObjRef self(pdf.ctx(), mupdf_call(pdf.ctx(), [&](fz_context* c) {
                   return pdf_new_indirect(c, pdf.doc(), form, 0);
                 }));
  // The entry is only in the form's resources and its content never draws it. Rendering therefore
  // ends normally, while a search that follows resources would go round for ever unless it
  // remembers the forms it has visited.
  mupdf_call(pdf.ctx(), [&](fz_context* c) {
    pdf_dict_puts(c, pdf_dict_getp(c, self.get(), "Resources/XObject"), "Self", self.get());
  });
  const std::string resources = "<< /XObject << /Fm0 " + std::to_string(form) + " 0 R >> >>";
  // The form is drawn twice on this page and once on the next, so one image is reachable by three
  // drawing calls and must still be counted once.
  pdf.add_page(resources,
               "0 0 1 rg 0 0 200 200 re f q 80 0 0 80 10 10 cm /Fm0 Do Q "
               "q 80 0 0 80 110 110 cm /Fm0 Do Q");
  pdf.add_page(resources, "q 160 0 0 160 20 20 cm /Fm0 Do Q");
  pdf.save(dir.file("forms.pdf"));

  EXPECT_THAT(run_route(dir.file("forms.pdf"), dir.file("out.pdf"), 1024),
              ElementsAre(found_line(1)));

  const std::vector<PdfImageInfo> images = testing::pdf_page_images(dir.file("out.pdf"), 0);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].filter, "DCTDecode");
  EXPECT_EQ(images[0].width, 1024);
  EXPECT_EQ(images[0].height, 768);
  expect_renders_alike(dir.file("forms.pdf"), dir.file("out.pdf"), 0, 30);
  expect_renders_alike(dir.file("forms.pdf"), dir.file("out.pdf"), 1, 30);
}

TEST(PdfImages, BrokenAndAbsurdImagesAreSkippedAndTheRestReplaced) {
  TempDir dir;
  PdfBuilder pdf;
  // Opens with the bytes of a JPEG header, so the failure comes from decoding and not from an
  // unknown format. The space after `\xE0` ends the hex escape; a letter from a to f placed there
  // would be read as part of it.
  const std::string garbage = "\xFF\xD8\xFF\xE0 this is no JPEG data at all, only words";
  const int broken = pdf.add_stream(
      "<< /Type /XObject /Subtype /Image /Width 640 /Height 480 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 /Filter /DCTDecode >>",
      garbage);
  pdf.add_image_page(broken);
  // Samples cut short, which MuPDF would pad with blank rows.
  pdf.add_image_page(pdf.add_stream(
      "<< /Type /XObject /Subtype /Image /Width 640 /Height 480 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 >>",
      std::string(5000, '\x40')));
  // A 35000 x 35000 scan claimed by a few bytes of data.
  pdf.add_image_page(pdf.add_stream(
      "<< /Type /XObject /Subtype /Image /Width 35000 /Height 35000 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 >>",
      std::string(64, '\x80')));
  pdf.add_image_page(pdf.add_samples(testing::photo_like(1300, 900)));
  pdf.save(dir.file("broken.pdf"));

  // Returning at all is part of the test: a broken image costs one line and does not make the
  // document fail.
  const std::vector<std::string> lines =
      run_route(dir.file("broken.pdf"), dir.file("out.pdf"), 1024);

  // One count line and three skips, in page order. The count of 4 includes the broken images, as
  // it is logged before they are found out. Fatal because the entries are indexed below.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], found_line(4));
  // The decoders' own words, on one line, after the object they concern.
  EXPECT_EQ(lines[1], SKIP_PREFIX + "image object " + std::to_string(broken) +
                          ": damaged JPEG data (Premature end of input file)");
  EXPECT_THAT(lines[1], Not(HasSubstr("\n")));
  // A row takes 640 x 3 = 1920 bytes and the whole image 921600, so the 5000 bytes given end
  // within the third row.
  EXPECT_THAT(lines[2], EndsWith(": its data end before its last row"));
  EXPECT_THAT(lines[3], StartsWith(SKIP_PREFIX));
  // The claimed size must be named in the message. At 35000 x 35000 the image would need
  // 1225000000 samples, against 64 bytes of data.
  EXPECT_THAT(lines[3], HasSubstr("35000"));

  const std::vector<PdfImageInfo> kept = testing::pdf_page_images(dir.file("out.pdf"), 0);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].width, 640);
  // A skipped image keeps its stored stream byte for byte. The object is looked up by the number
  // it has in the copy.
  EXPECT_EQ(testing::pdf_raw_stream(dir.file("out.pdf"), kept[0].num), garbage);
  // The good image comes after the three bad ones, so this shows that the work went on past them.
  const std::vector<PdfImageInfo> replaced = testing::pdf_page_images(dir.file("out.pdf"), 3);
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].filter, "DCTDecode");
  EXPECT_EQ(replaced[0].width, 1024);
}

// A stencil mask is paint, not a picture: it is neither counted nor touched.
TEST(PdfImages, StencilMasksAreLeftAlone) {
  TempDir dir;
  PdfBuilder pdf;
  // One bit per pixel, so 8 bytes a row and 512 in all. Each byte is a run of eight equal pixels
  // and `y / 8` shifts the pattern every eight rows, which gives a chessboard of 8 x 8 squares.
  std::string bits;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 8; ++x) bits += static_cast<char>(((x + y / 8) % 2) != 0 ? 0xFF : 0x00);
  }
  const int stencil = pdf.add_stream(
      "<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ImageMask true "
      "/BitsPerComponent 1 >>",
      bits);
  pdf.add_page("<< /XObject << /Im0 " + std::to_string(stencil) + " 0 R >> >>",
               "1 0 0 rg q 160 0 0 160 20 20 cm /Im0 Do Q");
  pdf.save(dir.file("stencil.pdf"));

  // The limit of 32 is below the mask's 64, so a route that treated it as a picture would shrink
  // it, and the width check below would notice.
  EXPECT_THAT(run_route(dir.file("stencil.pdf"), dir.file("out.pdf"), 32), IsEmpty());

  const std::vector<PdfImageInfo> images = testing::pdf_page_images(dir.file("out.pdf"), 0);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_TRUE(images[0].image_mask);
  EXPECT_EQ(images[0].width, 64);
  expect_renders_alike(dir.file("stencil.pdf"), dir.file("out.pdf"), 0, 60);
}

TEST(PdfImages, DocumentPackedInObjectStreamsDoesNotGrowFromTheRewrite) {
  TempDir dir;
  PdfBuilder pdf;
  // Many small dictionaries are what object streams compress well, so writing them out one by one
  // again would make the copy visibly larger than its source.
  for (int page = 0; page < 80; ++page) {
    pdf.add_page("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                 "BT /F1 12 Tf 20 100 Td (Page " + std::to_string(page) + ") Tj ET");
  }
  pdf.save(dir.file("plain.pdf"));
  // qpdf makes the packed input from the plain one. Fatal, since the rest of the test reads
  // packed.pdf.
  ASSERT_EQ(testing::run_qpdf("--object-streams=generate '" + dir.file("plain.pdf") + "' '" +
                              dir.file("packed.pdf") + "'"),
            0);

  run_route(dir.file("packed.pdf"), dir.file("out.pdf"), 1280);

  EXPECT_LE(file_size_of(dir.file("out.pdf")), file_size_of(dir.file("packed.pdf")));
  // The dictionary of an object stream is itself stored uncompressed, so its type name can be
  // found in the raw bytes.
  EXPECT_NE(testing::read_bytes(dir.file("out.pdf")).find("/ObjStm"), std::string::npos);
  // Both intermediate files, the written copy and the packed one, must be gone once the route
  // returns.
  EXPECT_FALSE(file_exists(dir.file("out.pdf.packed.tmp")));
  EXPECT_FALSE(file_exists(dir.file("out.pdf.tmp")));
  EXPECT_EQ(testing::qpdf_problems(dir.file("out.pdf")), "");
  expect_renders_alike(dir.file("packed.pdf"), dir.file("out.pdf"), 79, 60);
}

TEST(PdfImages, OwnerPasswordOnlyDocumentIsProcessedAndStaysEncrypted) {
  TempDir dir;
  PdfBuilder pdf;
  pdf.add_image_page(pdf.add_samples(testing::photo_like(1600, 1200)));
  // The user password is empty, so the file opens without asking for one, although it is encrypted
  // under the owner password.
  pdf.save(dir.file("locked.pdf"), "", "owner");

  EXPECT_THAT(run_route(dir.file("locked.pdf"), dir.file("out.pdf"), 1024),
              ElementsAre(found_line(1)));

  // qpdf answers this question by its exit status, and 0 means encrypted.
  EXPECT_EQ(testing::run_qpdf("--is-encrypted '" + dir.file("out.pdf") + "'"), 0);
  const std::vector<PdfImageInfo> images = testing::pdf_page_images(dir.file("out.pdf"), 0);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].filter, "DCTDecode");
  EXPECT_EQ(images[0].width, 1024);
  expect_renders_alike(dir.file("locked.pdf"), dir.file("out.pdf"), 0, 38);
}

// Documents that fail as a whole: MuPDF's message, no line, nothing written.
struct BadDocument {
  std::string name;
  // Writes the document to the path given. Each case gets a fresh directory, so nothing left by
  // one can be taken for the output of another.
  std::function<void(const std::string& path)> make;
};

std::vector<BadDocument> bad_documents() {
  return {
      {"not a PDF", [](const std::string& path) { testing::write_bytes(path, "hello, world\n"); }},
      {"encrypted with a user password",
       [](const std::string& path) {
         PdfBuilder pdf;
         pdf.add_image_page(pdf.add_samples(testing::photo_like(300, 200)));
         pdf.save(path, "secret");
       }},
      {"page tree with a loop",
       [](const std::string& path) {
         PdfBuilder pdf;
         pdf.add_page("<< >>", "");
         // Puts the root of the page tree among its own children and raises /Count to 2 to match,
         // so the tree looks consistent until someone walks down it.
         mupdf_call(pdf.ctx(), [&](fz_context* c) {
           pdf_obj* pages = pdf_dict_getp(c, pdf_trailer(c, pdf.doc()), "Root/Pages");
           pdf_array_push(c, pdf_dict_get(c, pages, PDF_NAME(Kids)), pages);
           pdf_dict_put_int(c, pages, PDF_NAME(Count), 2);
         });
         pdf.save(path);
       }},
  };
}

TEST(PdfImages, DocumentsThatCannotBeReadFailWholeAndWriteNothing) {
  for (const BadDocument& bad : bad_documents()) {
    SCOPED_TRACE(bad.name);
    TempDir dir;
    const std::string input = dir.file("bad.pdf");
    const std::string output = dir.file("bad_compressed.pdf");
    bad.make(input);
    const std::string before = testing::read_bytes(input);
    std::vector<std::string> lines;
    try {
      lines = run_route(input, output, 1024);
      // Reached only when no exception came. It records the failure without leaving the test, so
      // the checks on the files below still run.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      // The wording is left open and only an empty message is refused. An exception of another
      // type is not caught here and fails the test.
      EXPECT_STRNE(e.what(), "");
    }
    EXPECT_THAT(lines, IsEmpty());
    // Neither the copy nor its temporary file may remain, and the input must still hold the bytes
    // it had before the run.
    EXPECT_FALSE(file_exists(output));
    EXPECT_FALSE(file_exists(output + ".tmp"));
    EXPECT_EQ(testing::read_bytes(input), before);
  }
}

// qpdf reads an array nested deeper than it allows as null, and then complains in its own terms
// ("operation for dictionary attempted on object of type null: returning false for a key
// containment request") that the page's parent is no dictionary.
TEST(PdfImages, DamagedPageTreesAreToldInPlainWords) {
  TempDir dir;
  const std::string input = dir.file("deep.pdf");
  PdfBuilder pdf;
  pdf.add_image_page(pdf.add_samples(testing::photo_like(300, 200)));
  mupdf_call(pdf.ctx(), [&](fz_context* c) {
    // Builds 601 arrays, each inside the next. The `_drop` calls hand over the reference they are
    // given, so after every round only the outermost array is held here, and the last call passes
    // that one to the page as its /Parent. The page object itself is borrowed and must not be
    // dropped.
    pdf_obj* nested = pdf_new_array(c, pdf.doc(), 1);
    for (int depth = 0; depth < 600; ++depth) {
      pdf_obj* outer = pdf_new_array(c, pdf.doc(), 1);
      pdf_array_push_drop(c, outer, nested);
      nested = outer;
    }
    pdf_obj* page = pdf_lookup_page_obj(c, pdf.doc(), 0);
    pdf_dict_put_drop(c, page, PDF_NAME(Parent), nested);
  });
  pdf.save(input);
  try {
    run_route(input, dir.file("deep_compressed.pdf"), 1024);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "No page of this PDF can be shown: its page tree lists no page objects, so no "
                 "copy is made");
  }
  // A page tree whose second entry names an object the file does not have: qpdf's complaint about
  // the null it reads there is told in plain words.
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
  };
  // The file is put together by hand so that the bad reference stays exactly as written. The table
  // covers objects 0 to 3, and nothing defines object 9.
  std::string file = "%PDF-1.4\n";
  std::string xref = "xref\n0 4\n0000000000 65535 f \n";
  for (int n = 1; n <= 3; ++n) {
    char entry[32];
    // The offset has to be taken before the object is appended, because it is where the object
    // starts. Object 1 follows the 9-byte header and gets 0000000009; it is 49 bytes long, so
    // object 2 gets 0000000058. Each entry must be exactly 20 bytes, which is why a space stands
    // before the newline.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", file.size());
    xref += entry;
    file += std::to_string(n) + " 0 obj\n" + objects[n - 1] + "\nendobj\n";
  }
  // Also taken before appending: startxref must give the position of the word `xref` itself.
  const std::size_t xref_at = file.size();
  file += xref + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref_at) +
          "\n%%EOF\n";
  const std::string missing_kid = dir.file("kid.pdf");
  testing::write_bytes(missing_kid, file);
  try {
    run_route(missing_kid, dir.file("kid_compressed.pdf"), 1024);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "the file's structure is damaged: a dictionary is missing where one is needed");
  }
}

// Colours premultiplied against a matte come out as the colours themselves, under a soft mask
// of the image's own without the matte: the one it had may serve another image unchanged.
TEST(PdfImages, ColoursPremultipliedAgainstAMatteLookTheSameInTheCopy) {
  for (const int limit : {0, 128}) {
    SCOPED_TRACE(limit);
    TempDir dir;
    PdfBuilder pdf;
    // Alpha climbs from 0 at the left edge to 255 at x = 399, so every degree of transparency is
    // on the page.
    const VImage alpha = (VImage::xyz(400, 300)[0] * (255.0 / 399)).cast(VIPS_FORMAT_UCHAR);
    const int smask = pdf.add_samples(alpha, "/Matte [1 1 1]");
    for (const int seed : {1, 2}) {
      // Mixes the photo with the white matte as a PDF producer does. With alpha 51, a is 0.2 and a
      // photo value of 100 is stored as 100 * 0.2 + 0.8 * 255 = 224. Undoing it gives 255 + (224 -
      // 255) / 0.2 = 100 again.
      const VImage a = alpha / 255.0;
      const VImage stored =
          (testing::photo_like(400, 300, seed) * a + (1 - a) * 255).cast(VIPS_FORMAT_UCHAR);
      pdf.add_image_page(pdf.add_samples(stored, "/SMask " + std::to_string(smask) + " 0 R"));
    }
    pdf.save(dir.file("in.pdf"));

    EXPECT_THAT(run_route(dir.file("in.pdf"), dir.file("out.pdf"), limit),
                ElementsAre(found_line(2)));
    for (int page = 0; page < 2; ++page) {
      const std::vector<PdfImageInfo> images = testing::pdf_page_images(dir.file("out.pdf"), page);
      ASSERT_EQ(images.size(), 1u);
      EXPECT_EQ(images[0].filter, "DCTDecode");
      EXPECT_TRUE(images[0].has_smask);
      expect_renders_alike(dir.file("in.pdf"), dir.file("out.pdf"), page, 35);
    }
  }
}

// --- Images side by side -------------------------------------------------------------------------

// A text with photographs laid out by LibreOffice Writer: JPEG and PNG pictures of several
// sizes, one of them placed twice.
void libreoffice_report(const std::string& path) {
  const std::filesystem::path dir = fs_path(path).parent_path() / "scratch";
  std::filesystem::create_directories(dir);
  std::string html = "<html><body>";
  for (int i = 0; i < 6; ++i) {
    // Sizes run from 900 x 700 to 1700 x 500, so some pictures are above the limit of 1024 used by
    // the caller and some are below it. Even numbers become JPEG, odd ones PNG.
    const VImage photo = testing::photo_like(900 + 160 * i, 700 - 40 * i, i + 2);
    const std::string name = "photo_" + std::to_string(i) + (i % 2 == 0 ? ".jpg" : ".png");
    testing::write_bytes(utf8_of(dir / name),
                         i % 2 == 0 ? jpeg_of(photo) : blob_text(photo.pngsave_buffer()));
    html += "<p>Finding " + std::to_string(i) + ": the site as it was found.</p><img src=\"" +
            name + "\" width=\"400\">";
  }
  html += "<p>Again the first.</p><img src=\"photo_0.jpg\" width=\"200\"></body></html>";
  testing::write_bytes(utf8_of(dir / "report.html"), html);
  // The profile directory is private to this run, so an office already open under the user's own
  // profile neither blocks the conversion nor takes it over. The cd makes report.pdf land in the
  // scratch directory.
  testing::command_output("cd '" + utf8_of(dir) + "' && soffice -env:UserInstallation=file://" +
                          utf8_of(dir / "profile") +
                          " --headless --infilter='HTML (StarWriter)' --convert-to pdf "
                          "report.html >/dev/null 2>&1");
  // The program's own output is discarded, so a conversion that produced nothing shows up here:
  // rename throws when report.pdf is absent.
  std::filesystem::rename(dir / "report.pdf", fs_path(path));
}

// One photo on pages 1, 3 and 4 among others, packed into object streams by qpdf.
void shared_photo_packed(const std::string& path) {
  PdfBuilder pdf;
  const int shared = pdf.add_jpeg(jpeg_of(testing::photo_like(1600, 1200, 3)), 1600, 1200, 3);
  // Pages 2 and 5 get pictures of their own, 1202 x 900 and 1205 x 900, so the shared object is
  // met again after others have been queued.
  for (int page = 1; page <= 5; ++page) {
    pdf.add_image_page(page == 1 || page == 3 || page == 4
                           ? shared
                           : pdf.add_samples(testing::photo_like(1200 + page, 900, page)));
  }
  pdf.save(path + ".src.pdf");
  // A fatal assertion returns from this helper only, not from the test that called it, and
  // requires the helper to return void.
  ASSERT_EQ(testing::run_qpdf("--object-streams=generate '" + path + ".src.pdf' '" + path + "'"),
            0);
}

// Damaged images between good ones of every kind.
void damaged_in_the_middle(const std::string& path) {
  // Seven pages, with the damaged ones third and fifth. Their skip lines must come out in that
  // order even when a later image is finished first.
  PdfBuilder pdf;
  pdf.add_image_page(pdf.add_samples(testing::photo_like(1300, 900)));
  pdf.add_image_page(pdf.add_jpeg(jpeg_of(grey_like(1100, 1400)), 1100, 1400, 1));
  pdf.add_image_page(pdf.add_stream(
      "<< /Type /XObject /Subtype /Image /Width 640 /Height 480 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 /Filter /DCTDecode >>",
      "\xFF\xD8\xFF\xE0 no JPEG data at all"));
  pdf.add_image_page(pdf.add_samples(cmyk_like(1200, 800)));
  pdf.add_image_page(pdf.add_stream(
      "<< /Type /XObject /Subtype /Image /Width 640 /Height 480 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 >>",
      std::string(5000, '\x40')));
  pdf.add_image_page(add_indexed(pdf, "/DeviceRGB"));
  pdf.add_image_page(pdf.add_jpeg(jpeg_of(testing::photo_like(1500, 1000, 4)), 1500, 1000, 3));
  pdf.save(path);
}

// Images whose replacement changes what a later image reads: a grey picture that is drawn and
// also serves as another's soft mask with a matte, whose decoding reads the mask's samples; one
// soft mask with a matte shared by two pictures, and a colour key that becomes a soft mask.
void masks_shared_with_pictures(const std::string& path) {
  PdfBuilder pdf;
  // /Matte requires the mask to have the same size as the picture it serves, so both are 1400 x
  // 1000 here. Drawn on page 1 as well, the mask is over the limit of 1024 and is due to be
  // resized in its own right.
  const int grey = pdf.add_samples(grey_like(1400, 1000), "/Matte [0 0 0]");
  pdf.add_image_page(grey);
  pdf.add_image_page(pdf.add_samples(testing::photo_like(1400, 1000, 5),
                                     "/SMask " + std::to_string(grey) + " 0 R"));
  const int matte = pdf.add_samples(grey_like(1300, 1300), "/Matte [0 0 1]");
  for (int seed : {6, 7}) {
    pdf.add_image_page(pdf.add_samples(testing::photo_like(1300, 1300, seed),
                                       "/SMask " + std::to_string(matte) + " 0 R"));
  }
  // The key makes dark pixels transparent, those with all three channels in 0 to 60.
  pdf.add_image_page(pdf.add_samples(testing::photo_like(1200, 900, 8), "/Mask [0 60 0 60 0 60]"));
  pdf.save(path);
}

struct SideBySideCase {
  // Names the case in the trace when a check fails.
  std::string name;
  std::function<void(const std::string&)> make;
  // Part of the error that refuses the copy in every run; "" when a copy is made.
  std::string refusal = "";
};

TEST(PdfImages, ImagesSideBySideGiveTheCopyAndLinesOfOneAfterAnother) {
  const std::vector<SideBySideCase> cases = {
      {"LibreOffice report", libreoffice_report},
      {"one photo on three pages, packed by qpdf", shared_photo_packed},
      {"damaged images in the middle", damaged_in_the_middle},
      // The picture whose soft mask another replacement resized keeps its data, and its matte
      // then no longer fits the mask: the page check sees page 2 drawn with complaints.
      {"masks shared with pictures", masks_shared_with_pictures,
       "Page 2 of the copy cannot be shown"},
  };
  for (const SideBySideCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string input = dir.file("doc.pdf");
    c.make(input);
    std::vector<std::string> copies;
    std::vector<std::vector<std::string>> logs;
    // One thread gives the reference and eight the run under test. Each result is read inside the
    // loop, so a second run that writes to the same path cannot change what was kept of the first.
    for (const int threads : {1, 8}) {
      std::vector<std::string> lines;
      const CompressionResult result = compress_single_file(
          input, QUALITY, 1024, [&](const std::string& line) { lines.push_back(line); }, threads);
      if (c.refusal.empty()) {
        ASSERT_TRUE(result.success) << result.error.value_or("");
        copies.push_back(testing::read_bytes(*result.output));
      } else {
        ASSERT_FALSE(result.success);
        EXPECT_THAT(result.error.value_or(""), HasSubstr(c.refusal));
        // With no copy to compare, the error text takes its place, so the refusal too must be the
        // same for one thread and for eight.
        copies.push_back(result.error.value_or(""));
      }
      logs.push_back(lines);
    }
    // Two empty logs would also be equal; this makes sure that the comparison below has something
    // to compare.
    EXPECT_THAT(logs[0], Contains(StartsWith("   Found ")));
    EXPECT_EQ(logs[1], logs[0]);
    // Compared as a bool so that a failure does not print two whole PDFs. Equality down to the
    // byte means that neither the order in which images finish nor the time of day may reach the
    // file.
    EXPECT_TRUE(copies[1] == copies[0]) << "the copies differ";
  }
}

// Under a target size the passes share the pixels the first one fitted. The second document's
// JPEGs are the first's pictures stored at another quality: pages that look alike, stored
// samples that differ. Its copy made from the kept pixels is therefore the first document's copy
// at those settings, each image its own, when the later pass decodes nothing again.
TEST(PdfImages, LaterPassesStartFromThePixelsTheFirstFitted) {
  TempDir dir;
  // Both documents come from the same calls in the same order, with the same two pictures; what
  // differs is the quality of the stored JPEGs.
  const auto make = [&](const std::string& name, int stored_quality) {
    PdfBuilder pdf;
    for (const int seed : {1, 2}) {
      pdf.add_image_page(pdf.add_jpeg(
          jpeg_of(testing::photo_like(1600, 1200, seed), stored_quality), 1600, 1200, 3));
    }
    pdf.save(dir.file(name));
  };
  make("a.pdf", 90);
  make("b.pdf", 97);
  // Runs the route with four threads and returns the bytes of the copy. The log callback is left
  // empty, as only the copies matter here. A null `fitted` makes the run decode everything itself
  // and serves as the reference.
  const auto pass = [&](const std::string& input, const std::string& output, int quality,
                        int max_size, FittedPictures* fitted) {
    const CompressSettings settings = testing::settings_of(quality, max_size);
    const LogCallback log;
    compress_pdf({input, dir.file(output), settings, log, 4, nullptr, fitted});
    return testing::read_bytes(dir.file(output));
  };

  FittedPictures fitted;
  // Fills `fitted` with the first document's pictures at 800 x 600. The passes after it work from
  // these pixels.
  pass(dir.file("a.pdf"), "first.pdf", QUALITY, 800, &fitted);
  const std::string later = pass(dir.file("b.pdf"), "later.pdf", 40, 800, &fitted);

  EXPECT_TRUE(later == pass(dir.file("a.pdf"), "a40.pdf", 40, 800, nullptr))
      << "the later pass did not encode the first document's fitted pixels";
  // The control for the check above: if both documents gave the same copy at these settings, a
  // match would not tell whose pixels were encoded.
  EXPECT_FALSE(later == pass(dir.file("b.pdf"), "b40.pdf", 40, 800, nullptr))
      << "the two documents' pictures decode alike, so the test shows nothing";
  // A smaller limit is fitted from the kept pixels, and the pages still pass the copy check.
  pass(dir.file("b.pdf"), "smaller.pdf", 40, 500, &fitted);
  for (int page = 0; page < 2; ++page) {
    const std::vector<PdfImageInfo> images =
        testing::pdf_page_images(dir.file("smaller.pdf"), page);
    ASSERT_EQ(images.size(), 1U);
    // 1600 x 1200 under a limit of 500 is 500 x 375, the same shape that the kept 800 x 600 pixels
    // have.
    EXPECT_EQ(images[0].width, 500);
    EXPECT_EQ(images[0].height, 375);
    // Measured against the first document, since its pixels are the ones kept, although the copy
    // was made from the second.
    expect_renders_alike(dir.file("a.pdf"), dir.file("smaller.pdf"), page, 30);
  }
}

TEST(PdfImages, DispatcherRunsThePdfRouteAndReportsTheCopy) {
  TempDir dir;
  PdfBuilder pdf;
  pdf.add_image_page(pdf.add_samples(testing::photo_like(2000, 1500)));
  // The extension is in capitals, so this also shows that the route is chosen without regard to
  // case. The copy's name ends in a lower-case `.pdf` all the same.
  pdf.save(dir.file("Report.PDF"));
  std::vector<std::string> lines;

  const CompressionResult result =
      compress_single_file(dir.file("Report.PDF"), QUALITY, 1280,
                           [&](const std::string& line) { lines.push_back(line); });

  ASSERT_TRUE(result.success) << result.error.value_or("");
  EXPECT_EQ(result.output, dir.file("Report_compressed.pdf"));
  EXPECT_EQ(result.new_size, file_size_of(dir.file("Report_compressed.pdf")));
  EXPECT_LT(result.new_size, result.orig_size);
  // The first line is not part of what run_route collects; it appears only when the work goes
  // through compress_single_file.
  EXPECT_THAT(lines, ElementsAre("   Analyzing PDF structure...", found_line(1)));
}

}  // namespace
}  // namespace trelvo
