// Pictures fitted to the size their document shows them at: Office packages and PDF files made by
// LibreOffice and qpdf, each copy's pictures decoded apart from the engine and measured against the
// pixels their largest use needs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "picture/shown_size.h"
#include "platform/file_io.h"
#include "tests/engine/office_zip_fixture.h"
#include "tests/engine/pdf_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/judges.h"
#include "trelvo/engine/compress.h"

namespace trelvo {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;

constexpr double CM_PER_INCH = 2.54;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

testing::ZipItem zip_item(std::string name, std::string data) {
  testing::ZipItem item;
  item.name = std::move(name);
  item.data = std::move(data);
  return item;
}

class ShownDocuments : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    documents_ = new TempDir;
    testing::command_output("timeout 600 " +
                            quoted(std::string(TRELVO_TEST_SOURCE_DIR) + "/shown_make_documents") +
                            " " + quoted(documents_->path().string()) + " " +
                            quoted(testing::fixture("jpeg/Landscape_6.jpg")) + " 2>&1");
  }
  static void TearDownTestSuite() {
    delete documents_;
    documents_ = nullptr;
  }

  static std::string document(const std::string& name) { return documents_->file(name); }

  // Compresses `name` into the test's own folder; returns the copy's path and fills `log`.
  std::string copy_of(const std::string& name, int max_size, int fit_dpi,
                      std::vector<std::string>& log) {
    CompressSettings settings;
    settings.max_size = max_size;
    settings.fit_dpi = fit_dpi;
    const std::string output = work_.file("copy_" + name);
    const CompressionResult result = compress_file_to(
        document(name), output, settings, [&](const std::string& line) { log.push_back(line); }, 2);
    EXPECT_TRUE(result.success) << name << ": " << result.error.value_or("");
    return output;
  }

  static TempDir* documents_;
  TempDir work_;
};

TempDir* ShownDocuments::documents_ = nullptr;

// What one picture of a copy should measure: at least its shown size at the resolution on both
// sides and not much more on the side that decides, or the longest-side limit when that is
// smaller (shown width 0).
struct Expected {
  double width_cm;
  double height_cm;
};

void expect_fitted(int width, int height, Expected expected, int max_size, int dpi,
                   const std::string& what) {
  if (expected.width_cm == 0) {
    EXPECT_EQ(std::max(width, height), max_size) << what;
    return;
  }
  const double shown_width = expected.width_cm / CM_PER_INCH * dpi;
  const double shown_height = expected.height_cm / CM_PER_INCH * dpi;
  // LibreOffice rounds lengths to its own units, a few tenths of a per cent.
  EXPECT_GE(width, shown_width * 0.995) << what << ": " << width << " x " << height;
  EXPECT_GE(height, shown_height * 0.995) << what << ": " << width << " x " << height;
  EXPECT_TRUE(width <= shown_width * 1.01 + 2 || height <= shown_height * 1.01 + 2)
      << what << ": " << width << " x " << height << " for " << shown_width << " x "
      << shown_height;
}

std::string fitted_line(int count, int dpi, const char* things) {
  return "   Fitted " + std::to_string(count) + " " + things +
         "(s) to the size they are shown at, " + std::to_string(dpi) + " dpi";
}

TEST(ShownSizeLimit, KeepsBothSidesAtTheirShownSizeAndNeverEnlarges) {
  const struct {
    int width, height;
    ShownSize shown;
    int dpi;
    int limit;
  } cases[] = {
      {3000, 2000, {2, 1}, 150, 300},        // the width decides
      {3000, 2000, {1, 2}, 150, 450},        // the height decides
      {1432, 1074, {12.8, 9.6}, 100, 1281},  // 1280 would truncate the height to 959
      {1000, 500, {10, 5}, 150, 0},          // shown larger than the picture: not enlarged
      {1000, 500, {0, 5}, 150, 0},           // a side of no size is not a size
      {1000, 500, {6.666, 3.333}, 150, 0},   // within a thousandth of a pixel of the picture
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_size_limit(c.width, c.height, c.shown, c.dpi), c.limit)
        << c.width << " x " << c.height << " shown " << c.shown.width << " x " << c.shown.height;
  }
  EXPECT_EQ(tighter_limit(1280, 450), 450);
  EXPECT_EQ(tighter_limit(0, 450), 450);
  EXPECT_EQ(tighter_limit(1280, 0), 1280);
  EXPECT_EQ(tighter_limit(0, 0), 0);
}

TEST_F(ShownDocuments, OfficePicturesKeepThePixelsOfTheirLargestUse) {
  const struct {
    const char* document;
    const char* entry;
    int max_size;
    int dpi;
    Expected expected;
    int fitted;  // -1: no line, as without the option
  } cases[] = {
      // Shown full-slide and as a 3 cm thumbnail: the full slide decides.
      {"two_sizes.pptx", "ppt/media/image1.jpeg", 1920, 150, {28, 15.75}, 1},
      {"two_sizes.pptx", "ppt/media/image1.jpeg", 1280, 150, {0, 0}, 0},
      {"two_sizes.pptx", "ppt/media/image1.jpeg", 1920, 0, {0, 0}, -1},
      // Half of the photo fills 8 cm: the whole keeps 16 cm's worth.
      {"cropped.pptx", "ppt/media/image1.jpeg", 1920, 150, {16, 9.003}, 1},
      // In the header, with its VML fallback for older readers.
      {"header.docx", "word/media/image1.jpeg", 1920, 220, {2, 1.125}, 1},
      {"header.docx", "word/media/image1.jpeg", 0, 150, {2, 1.125}, 1},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.document) + " at " + std::to_string(c.max_size) +
                             " px, " + std::to_string(c.dpi) + " dpi";
    std::vector<std::string> log;
    const std::string copy = copy_of(c.document, c.max_size, c.dpi, log);
    const std::vector<testing::ZipItemRead> items = testing::read_zip(copy);
    const auto item = std::find_if(items.begin(), items.end(),
                                   [&](const auto& read) { return read.name == c.entry; });
    ASSERT_NE(item, items.end()) << what;
    const testing::PictureFacts picture = testing::encoded_picture_facts(item->data);
    expect_fitted(picture.width, picture.height, c.expected, c.max_size, c.dpi, what);
    if (c.fitted < 0) {
      EXPECT_THAT(log, Not(Contains(HasSubstr("Fitted")))) << what;
    } else {
      EXPECT_THAT(log, Contains(fitted_line(c.fitted, c.dpi, "picture"))) << what;
    }
  }
}

// A picture takes the scale of the group it is in; one that a part shows small and another where
// its size is not known (a slide's background, a fill stretched beyond its shape) keeps the
// longest-side limit alone, as does a part that cannot be read.
TEST_F(ShownDocuments, OfficePicturesInGroupsAndOfUnknownUse) {
  const std::string rels =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image1.jpeg"/></Relationships>)";
  const std::string picture =
      R"(<p:pic><p:nvPicPr><p:cNvPr id="2" name="p"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>)"
      R"(<p:blipFill><a:blip r:embed="rId2"/><a:stretch/></p:blipFill><p:spPr><a:xfrm>)"
      R"(<a:off x="0" y="0"/><a:ext cx="914400" cy="609600"/></a:xfrm></p:spPr></p:pic>)";
  const std::string open =
      R"(<?xml version="1.0" encoding="UTF-8"?><p:sld xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
      R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld>)";
  const std::string background =
      R"(<p:bg><p:bgPr><a:blipFill><a:blip r:embed="rId2"/><a:stretch/></a:blipFill></p:bgPr></p:bg>)";
  const std::string close = "</p:cSld></p:sld>";
  // Children laid out in a 1-inch space that the group draws 2 inches wide.
  const std::string group =
      R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr id="3" name="g"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>)"
      R"(<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1828800" cy="1219200"/>)"
      R"(<a:chOff x="0" y="0"/><a:chExt cx="914400" cy="609600"/></a:xfrm></p:grpSpPr>)" +
      picture + "</p:grpSp>";
  std::string beyond = picture;
  beyond.replace(beyond.find("<a:stretch/>"), 12,
                 R"(<a:stretch><a:fillRect l="-50000" t="0" r="-50000" b="0"/></a:stretch>)");
  const struct {
    const char* what;
    std::string slide;
    int width;
  } cases[] = {
      {"shown 1 inch wide", open + "<p:spTree>" + picture + "</p:spTree>" + close, 150},
      {"also the background", open + background + "<p:spTree>" + picture + "</p:spTree>" + close,
       1920},
      {"in a slide that ends early", open + "<p:spTree>" + picture, 1920},
      {"in a group at twice its size", open + "<p:spTree>" + group + "</p:spTree>" + close, 300},
      {"stretched beyond its shape", open + "<p:spTree>" + beyond + "</p:spTree>" + close, 1920},
  };
  for (const auto& c : cases) {
    const std::string deck = work_.file("deck.pptx");
    testing::write_zip(deck, {zip_item("ppt/slides/slide1.xml", c.slide),
                              zip_item("ppt/slides/_rels/slide1.xml.rels", rels),
                              zip_item("ppt/media/image1.jpeg", testing::jpeg_bytes(3000, 2000))});
    CompressSettings settings;
    settings.max_size = 1920;
    settings.fit_dpi = 150;
    const std::string copy = work_.file("deck_copy.pptx");
    ASSERT_TRUE(compress_file_to(deck, copy, settings).success) << c.what;
    for (const auto& item : testing::read_zip(copy)) {
      if (item.name == "ppt/media/image1.jpeg") {
        EXPECT_EQ(testing::encoded_picture_facts(item.data).width, c.width) << c.what;
      }
    }
  }
}

TEST_F(ShownDocuments, PdfImagesKeepThePixelsOfTheirLargestPlacementAndTheLook) {
  const Expected four_by_three{4 * CM_PER_INCH, 3 * CM_PER_INCH};
  const struct {
    const char* document;
    int max_size;
    int dpi;
    std::vector<Expected> images;  // largest first
    int fitted;                    // -1: no line, as without the option
  } cases[] = {
      // LibreOffice's slides: the photo full-slide, and its own smaller copy as a thumbnail.
      {"two_sizes.pdf", 1920, 150, {{28, 15.75}, {3, 1.688}}, 2},
      // Drawn through a form at a quarter of 8 x 6 inches, and directly at 1 x 0.75 inches.
      {"form.pdf", 1920, 150, {four_by_three}, 1},
      {"form.pdf", 1920, 220, {four_by_three}, 1},
      {"form.pdf", 1280, 0, {{0, 0}}, -1},
      // Also filling a rectangle through a pattern, 7.5 x 5.56 inches; as a soft mask's group,
      // 4 x 3 inches; as a stamp's appearance, 4.17 x 3.13 inches.
      {"pattern.pdf", 1920, 150, {{19.05, 14.111}}, 1},
      {"smask.pdf", 1920, 150, {four_by_three}, 1},
      {"annotation.pdf", 1920, 150, {{10.583, 7.9375}}, 1},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.document) + " at " + std::to_string(c.max_size) +
                             " px, " + std::to_string(c.dpi) + " dpi";
    std::vector<std::string> log;
    const std::string copy = copy_of(c.document, c.max_size, c.dpi, log);
    const int pages = testing::pdf_page_count(copy);
    std::vector<testing::PdfImageInfo> images;
    for (int page = 0; page < pages; ++page) {
      for (const auto& image : testing::pdf_page_images(copy, page)) {
        if (std::none_of(images.begin(), images.end(),
                         [&](const auto& seen) { return seen.num == image.num; }))
          images.push_back(image);
      }
      EXPECT_GE(testing::psnr(testing::render_page(document(c.document), page, 96),
                              testing::render_page(copy, page, 96)),
                30)
          << what << ", page " << page + 1;
    }
    std::sort(images.begin(), images.end(),
              [](const auto& a, const auto& b) { return a.width > b.width; });
    ASSERT_EQ(images.size(), c.images.size()) << what;
    for (std::size_t i = 0; i < images.size(); ++i) {
      expect_fitted(images[i].width, images[i].height, c.images[i], c.max_size, c.dpi,
                    what + ", image " + std::to_string(images[i].num));
    }
    if (c.fitted < 0) {
      EXPECT_THAT(log, Not(Contains(HasSubstr("Fitted")))) << what;
    } else {
      EXPECT_THAT(log, Contains(fitted_line(c.fitted, c.dpi, "image"))) << what;
    }
  }
}

// An image that the page's resources do not name, drawn only through a pattern, a soft mask's
// group and a stamp, is re-encoded and fitted all the same. mutool lists the images wherever
// they are drawn from.
TEST_F(ShownDocuments, PdfImagesDrawnOnlyThroughPatternsMasksAndStampsAreFitted) {
  std::vector<std::string> log;
  const std::string copy = copy_of("apart.pdf", 1920, 150, log);
  EXPECT_THAT(log, Contains("   Found 1 image(s) in the PDF, optimizing..."));
  EXPECT_THAT(log, Contains(fitted_line(1, 150, "image")));
  const std::string images = testing::command_output("mutool info '" + copy + "' 2>/dev/null");
  EXPECT_THAT(images, HasSubstr("[ DCT ] 600x450 8bpc DevRGB"));
  EXPECT_GE(testing::psnr(testing::render_page(document("apart.pdf"), 0, 96),
                          testing::render_page(copy, 0, 96)),
            30);
}

}  // namespace
}  // namespace trelvo
