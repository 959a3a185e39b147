// With deep, a PDF loses what no viewer or printer shows: an authoring program's private data on
// pages and forms, and the thumbnails of its pages and of its XMP. The document is written object
// by object, as the case is one of PDF syntax; the copy is judged by mutool's listing of its
// objects and by page renders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pdf/route.h"
#include "platform/file_io.h"
#include "platform/size_text.h"
#include "tests/engine/pdf_fixtures.h"
#include "tests/engine/route_fixture.h"
#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::PdfBuilder;
using testing::TempDir;

std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 255);
  return bytes;
}

// The document's XMP thumbnail, as an authoring program writes it into the XMP packet.
const std::string XMP_THUMBNAIL =
    "<xmp:Thumbnails><rdf:Alt><rdf:li rdf:parseType=\"Resource\"><xmpGImg:format>JPEG"
    "</xmpGImg:format><xmpGImg:image>" +
    std::string(6000, 'Q') + "</xmpGImg:image></rdf:li></rdf:Alt></xmp:Thumbnails>";

// Two pages: a photo with a thumbnail of 4,800 bytes and an editor's private data of 30,000, and a
// form that names the same data; the catalog names an output intent and XMP with a title and a
// thumbnail.
void authored_pdf(const std::string& path) {
  PdfBuilder pdf;
  const int own = pdf.add_stream("<< >>", noise(30000, 1));
  const int piece_info = pdf.add_object("<< /Editor << /LastModified (D:20240101) /Private " +
                                        std::to_string(own) + " 0 R >> >>");
  pdf.add_image_page(pdf.add_samples(testing::photo_like(600, 400, 3)));
  const int thumb = pdf.add_stream(
      "<< /Width 40 /Height 40 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>", noise(4800, 2));
  const int form = pdf.add_stream(
      "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] "
      "/PieceInfo " +
          std::to_string(piece_info) + " 0 R >>",
      "1 0 0 rg 40 40 120 120 re f");
  pdf.add_page("<< /XObject << /Fm0 " + std::to_string(form) + " 0 R >> >>", "/Fm0 Do");
  const int icc = pdf.add_stream("<< /N 3 >>", noise(3000, 3));
  const int intents = pdf.add_object(
      "[<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (Screen) "
      "/DestOutputProfile " +
      std::to_string(icc) + " 0 R >>]");
  const int xmp = pdf.add_stream(
      "<< /Type /Metadata /Subtype /XML >>",
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
      "xmlns:xmpGImg=\"http://ns.adobe.com/xap/1.0/g/img/\"><dc:title><rdf:Alt><rdf:li "
      "xml:lang=\"x-default\">Quarterly report</rdf:li></rdf:Alt></dc:title>" +
          XMP_THUMBNAIL + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>");
  fz_context* const ctx = pdf.ctx();
  pdf_document* const doc = pdf.doc();
  mupdf_call(ctx, [&](fz_context* c) {
    pdf_obj* page = pdf_lookup_page_obj(c, doc, 0);
    pdf_dict_puts_drop(c, page, "Thumb", pdf_new_indirect(c, doc, thumb, 0));
    pdf_dict_puts_drop(c, page, "PieceInfo", pdf_new_indirect(c, doc, piece_info, 0));
    pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
    pdf_dict_puts_drop(c, root, "OutputIntents", pdf_new_indirect(c, doc, intents, 0));
    pdf_dict_put_drop(c, root, PDF_NAME(Metadata), pdf_new_indirect(c, doc, xmp, 0));
  });
  pdf.save(path);
}

TEST(PdfUnseen, DeepRemovesEditingDataAndThumbnailsAndKeepsWhatPrintersUse) {
  TRELVO_NEEDS(testing::have_program("mutool"), "mutool missing");
  TempDir dir;
  const std::string input = dir.file("authored.pdf");
  authored_pdf(input);
  const auto listing = [](const std::string& pdf) {
    return testing::command_output("mutool show '" + pdf + "' grep");
  };
  ASSERT_THAT(listing(input), HasSubstr("/PieceInfo"));
  ASSERT_THAT(listing(input), HasSubstr("/Thumb"));

  struct Run {
    const char* name;
    bool deep;
    bool others;  // strip-private, never-larger and fit-dpi as well
  };
  for (const Run run : {Run{"default", false, false}, Run{"deep", true, false},
                        Run{"deep with the other options", true, true}}) {
    SCOPED_TRACE(run.name);
    CompressSettings settings = testing::settings_of(60, 1280);
    settings.deep = run.deep;
    settings.strip_private = settings.never_larger = run.others;
    settings.fit_dpi = run.others ? 150 : 0;
    const std::string copy = dir.file(std::string(run.name) + ".pdf");
    std::vector<std::string> lines;
    compress_pdf({input, copy, settings, [&](const std::string& line) { lines.push_back(line); }});
    EXPECT_EQ(testing::qpdf_problems(copy), "");
    const std::string objects = listing(copy);
    EXPECT_THAT(objects, HasSubstr("/OutputIntents"));
    EXPECT_THAT(objects, HasSubstr("/DestOutputProfile"));
    const auto removed_line =
        Contains("   Removed " + format_size(34800 + XMP_THUMBNAIL.size()) +
                 " that no viewer shows: 1 page thumbnail(s), private editing data of 2 page(s) "
                 "and form(s), the thumbnail of the document's XMP");
    const std::string xmp =
        testing::command_output("mutool show -b '" + copy + "' trailer/Root/Metadata");
    EXPECT_THAT(xmp, HasSubstr("Quarterly report"));
    if (run.deep) {
      EXPECT_THAT(objects, Not(HasSubstr("/PieceInfo")));
      EXPECT_THAT(objects, Not(HasSubstr("/Thumb")));
      EXPECT_THAT(xmp, Not(HasSubstr("Thumbnails")));
      EXPECT_LT(file_size_of(copy) + 36000, file_size_of(input));
      EXPECT_THAT(lines, removed_line);
    } else {
      EXPECT_THAT(objects, HasSubstr("/PieceInfo"));
      EXPECT_THAT(objects, HasSubstr("/Thumb"));
      EXPECT_THAT(xmp, HasSubstr(XMP_THUMBNAIL));
      EXPECT_THAT(lines, Not(removed_line));
    }
    for (int page = 0; page < 2; ++page) {
      EXPECT_GT(testing::psnr(testing::render_page(input, page), testing::render_page(copy, page)),
                30.0)
          << "page " << page;
    }
  }
}

}  // namespace
}  // namespace trelvo
