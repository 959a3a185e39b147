// Documents merged from many copies of one file carry each font, image and descriptor many times;
// the copy keeps one of each at any size. The inputs are Ghostscript's PDF of a page with an
// embedded font and an image, merged by qpdf; mutool and renders judge the copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf/route.h"
#include "tests/engine/pdf_fixtures.h"
#include "tests/engine/route_fixture.h"
#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

using testing::TempDir;

void shell(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// How many objects of the file `mutool show FILE grep` prints with `text` in them.
int objects_with(const std::string& pdf, const std::string& text) {
  const std::string listing = testing::command_output("mutool show '" + pdf + "' grep");
  int count = 0;
  std::size_t at = 0;
  while ((at = listing.find(text, at)) != std::string::npos) {
    ++count;
    at += text.size();
  }
  return count;
}

// One page with a line of text in an embedded Times subset and an 80 x 80 grey image.
void ghostscript_page(const std::string& pdf, const std::string& scratch) {
  std::string hex;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 80; ++x) {
      static constexpr char DIGITS[] = "0123456789abcdef";
      const int v = (x * 3 + y * 5) & 255;
      hex += DIGITS[v >> 4];
      hex += DIGITS[v & 15];
    }
  }
  const std::string ps = scratch + "/page.ps";
  testing::write_bytes(ps,
                       "%!PS\n<< /PageSize [200 200] >> setpagedevice\n"
                       "/Times-Roman findfont 14 scalefont setfont\n"
                       "20 150 moveto (Quarterly report) show\n"
                       "gsave 50 40 translate 100 75 scale\n"
                       "80 80 8 [80 0 0 -80 0 80] {<" +
                           hex + ">} image\ngrestore\nshowpage\n");
  shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o '" + pdf +
        "' -c '<< /NeverEmbed [] /EmbedAllFonts true >> setdistillerparams' -f '" + ps + "'");
}

TEST(PdfDuplicates, AMergedDocumentKeepsOneOfEachFontAndImageAtAnySize) {
  TRELVO_NEEDS(testing::have_program("gs") && testing::have_program("qpdf") &&
                   testing::have_program("mutool"),
               "Ghostscript, qpdf or mutool missing");
  TempDir dir;
  const std::string page = dir.file("page.pdf");
  ghostscript_page(page, dir.path().string());
  ASSERT_EQ(objects_with(page, "/FontFile3"), 1);
  // qpdf keeps the objects of one file once however often its pages are taken: each copy is
  // another file. 300 pages give 2,400 objects.
  constexpr int PAGES = 300;
  std::filesystem::create_directory(dir.file("copies"));
  std::string pages;
  for (int i = 0; i < PAGES; ++i) {
    const std::string copy = dir.file("copies/" + std::to_string(i) + ".pdf");
    std::filesystem::copy_file(page, copy);
    pages += " '" + copy + "'";
  }
  const std::string merged = dir.file("merged.pdf");
  shell("qpdf --empty --pages" + pages + " -- '" + merged + "'");
  ASSERT_EQ(objects_with(merged, "/FontFile3"), PAGES);
  ASSERT_EQ(objects_with(merged, "/Subtype/Image"), PAGES);

  const std::string copy = dir.file("copy.pdf");
  compress_pdf({merged, copy, testing::settings_of(60, 1280), {}});
  EXPECT_EQ(testing::qpdf_problems(copy), "");
  ASSERT_EQ(testing::pdf_page_count(copy), PAGES);
  // The font program, then its descriptor and its font dictionary, which each name one that
  // was merged before them, and the image.
  EXPECT_EQ(objects_with(copy, "/FontFile3"), 1);
  EXPECT_EQ(objects_with(copy, "/Type/FontDescriptor"), 1);
  EXPECT_EQ(objects_with(copy, "/Subtype/Type1/"), 1);
  EXPECT_EQ(objects_with(copy, "/Subtype/Image"), 1);
  for (const int at : {0, PAGES - 1}) {
    EXPECT_GT(testing::psnr(testing::render_page(merged, at), testing::render_page(copy, at)), 35.0)
        << "page " << at;
  }
}

// Alike as they are, each page's link stays its own, while the colour profile of the two images
// (and the images, which name it) are kept once.
TEST(PdfDuplicates, AnnotationsKeepTheirIdentityWhereProfilesMerge) {
  TRELVO_NEEDS(testing::have_program("mutool"), "mutool missing");
  TempDir dir;
  testing::PdfBuilder pdf;
  std::string profile;
  for (int i = 0; i < 4000; ++i) profile += static_cast<char>((i * 31) & 255);
  for (int page = 0; page < 2; ++page) {
    const int icc = pdf.add_stream("<< /N 1 >>", profile);
    const int image = pdf.add_stream(
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
        "/ColorSpace [/ICCBased " +
            std::to_string(icc) + " 0 R] >>",
        std::string("\x20\x80\xc0\xff", 4));
    const int link = pdf.add_object(
        "<< /Type /Annot /Subtype /Link /Rect [20 20 180 180] /Border [0 0 0] "
        "/A << /S /URI /URI (https://example.org/) >> >>");
    pdf.add_page("<< /XObject << /Im0 " + std::to_string(image) + " 0 R >> >>",
                 "q 160 0 0 160 20 20 cm /Im0 Do Q");
    mupdf_call(pdf.ctx(), [&](fz_context* c) {
      pdf_obj* annots =
          pdf_dict_put_array(c, pdf_lookup_page_obj(c, pdf.doc(), page), PDF_NAME(Annots), 1);
      pdf_array_push_drop(c, annots, pdf_new_indirect(c, pdf.doc(), link, 0));
    });
  }
  const std::string input = dir.file("twins.pdf");
  pdf.save(input);
  ASSERT_EQ(objects_with(input, "/ICCBased"), 2);

  const std::string copy = dir.file("copy.pdf");
  compress_pdf({input, copy, testing::settings_of(60, 1280), {}});
  EXPECT_EQ(objects_with(copy, "/Subtype/Link"), 2);
  EXPECT_EQ(objects_with(copy, "/N 1"), 1);
}

}  // namespace
}  // namespace trelvo
