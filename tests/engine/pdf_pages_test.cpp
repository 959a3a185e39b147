// Page trees, revisions and the page check of the PDF route, on files written byte by byte so
// that each shows the damage it is about. Copies are judged as readers show them: rendered by
// MuPDF's mutool and by Ghostscript, and counted by qpdf.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pdf/copy_check.h"
#include "pdf/document_io.h"
#include "pdf/input_renders.h"
#include "pdf/mupdf_call.h"
#include "pdf/pdf_page_check.h"
#include "pdf/renders_ahead.h"
#include "pdf/route.h"
#include "platform/file_io.h"
#include "tests/engine/pdf_fixtures.h"
#include "tests/engine/route_fixture.h"
#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::TempDir;
using vips::VImage;

std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// A file of objects 1, 2, ... with a cross-reference table; object 1 is the catalogue.
std::string pdf_file(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += entry;
  }
  return out + "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

const std::string PAGE_A = "0 0 1 rg 0 0 200 200 re f 1 0 0 rg 20 20 60 60 re f";
const std::string PAGE_B = "0 0 1 rg 0 0 200 200 re f 0 1 0 rg 120 120 60 60 re f";

// One page drawing PAGE_A, whose cross-reference table is off by a few bytes, and an update that
// gives the page new content: its page object sits in an object stream, listed by a
// cross-reference stream whose /Prev is the damaged table, and that startxref misses as well.
// MuPDF and Ghostscript show the update; qpdf's reconstruction (and poppler) only find the first
// revision. A page tree that claims more pages than it has (`count`) makes the route read the
// file through qpdf's rebuild.
std::string damaged_with_update(int count) {
  std::string base =
      pdf_file({"<< /Type /Catalog /Pages 2 0 R >>",
                "<< /Type /Pages /Kids [3 0 R] /Count " + std::to_string(count) + " >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                "/Contents 4 0 R >>",
                stream("", PAGE_A)});
  const std::size_t table = base.find("xref\n");
  std::string damaged = base.substr(0, table);
  const std::regex entry("(\\d{10}) 00000 n");
  std::string rest = base.substr(table);
  for (std::smatch m; std::regex_search(rest, m, entry); rest = m.suffix()) {
    char shifted[32];
    std::snprintf(shifted, sizeof shifted, "%010lld", std::stoll(m[1].str()) + 7);
    damaged += m.prefix().str() + shifted + " 00000 n";
  }
  damaged += rest + "\n";
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>";
  const std::size_t objstm = damaged.size();
  damaged += "5 0 obj\n" + stream("/Type /ObjStm /N 1 /First 4", "3 0 " + page) + "\nendobj\n";
  const std::size_t content = damaged.size();
  damaged += "6 0 obj\n" + stream("", PAGE_B) + "\nendobj\n";
  const std::size_t xref = damaged.size();
  std::string rows;
  const auto row = [&](int type, std::uint32_t field, int index) {
    rows += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field >> shift) & 255);
    rows += static_cast<char>(index >> 8);
    rows += static_cast<char>(index & 255);
  };
  row(0, 0, 65535);
  row(2, 5, 0);
  row(1, static_cast<std::uint32_t>(objstm), 0);
  row(1, static_cast<std::uint32_t>(content), 0);
  row(1, static_cast<std::uint32_t>(xref), 0);
  damaged += "7 0 obj\n" +
             stream("/Type /XRef /Size 8 /W [1 4 2] /Index [0 1 3 1 5 3] /Root 1 0 R /Prev " +
                        std::to_string(table),
                    rows) +
             "\nendobj\nstartxref\n" + std::to_string(xref + 5) + "\n%%EOF\n";
  return damaged;
}

// A photo-like picture in DeviceN colours named after RGB's own, which `mutool draw` shows in other
// colours than Ghostscript.
std::string devicen_picture() {
  const VImage rgb = testing::photo_like(96, 64);
  std::size_t size = 0;
  std::unique_ptr<void, decltype(&g_free)> data(rgb.write_to_memory(&size), g_free);
  return pdf_file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                   "/Resources << /XObject << /Im0 4 0 R >> >> /Contents 6 0 R >>",
                   stream("/Type /XObject /Subtype /Image /Width 96 /Height 64 /BitsPerComponent 8 "
                          "/ColorSpace [/DeviceN [/Red /Green /Blue] /DeviceRGB 5 0 R]",
                          std::string(static_cast<const char*>(data.get()), size)),
                   stream("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1]", "{}"),
                   stream("", "0 0 1 rg 0 0 200 200 re f q 160 0 0 160 20 20 cm /Im0 Do Q")});
}

VImage gs_render(const std::string& pdf) {
  const std::string png = pdf + ".gs.png";
  testing::command_output("gs -q -dSAFER -sDEVICE=png16m -r36 -o '" + png + "' '" + pdf + "'");
  return VImage::new_from_file(png.c_str()).extract_band(0, VImage::option()->set("n", 3));
}

VImage mutool_render(const std::string& pdf) {
  const std::string png = pdf + ".mu.png";
  testing::command_output("mutool draw -q -r 36 -o '" + png + "' '" + pdf + "' 2>/dev/null");
  return VImage::new_from_file(png.c_str()).extract_band(0, VImage::option()->set("n", 3));
}

int qpdf_count(const std::string& path) {
  return std::stoi(testing::command_output("qpdf --show-npages '" + path + "' 2>/dev/null"));
}

struct ReaderCase {
  std::string name;
  std::function<std::string()> make;
  // Whether MuPDF shows the original as Ghostscript does; where it does not, it must show the
  // copy as it shows the original.
  bool readers_agree = true;
};

// The copy, rendered by either reader, shows what that reader shows of a sound original, and what
// Ghostscript shows of these damaged ones, which it reads as their writers meant.
TEST(PdfPages, DamagedAndUnusualFilesGiveCopiesThatShowWhatReadersShow) {
  const std::vector<ReaderCase> cases = {
      {"incremental update over a damaged cross-reference table",
       [] { return damaged_with_update(1); }},
      {"the same with a page count too high", [] { return damaged_with_update(3); }},
      {"picture in DeviceN colours that MuPDF draws otherwise", devicen_picture, false},
  };
  const CompressSettings settings = testing::settings_of(20, 1024);
  for (const ReaderCase& c : cases) {
    // With more than one thread the original's pages are rendered while its pictures are.
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(c.name + ", " + std::to_string(threads) + " thread(s)");
      TempDir dir;
      const std::string input = dir.file("in.pdf");
      const std::string output = dir.file("out.pdf");
      testing::write_bytes(input, c.make());
      compress_pdf({input, output, settings, {}, threads});
      const VImage original = gs_render(input);
      EXPECT_GE(testing::psnr(original, gs_render(output)), 30);
      EXPECT_GE(
          testing::psnr(c.readers_agree ? original : mutool_render(input), mutool_render(output)),
          30);
      EXPECT_EQ(qpdf_count(output), 1);
    }
  }
}

// Five pages, each a blue square with a red one inside, except where `pages` says otherwise.
std::string five_pages(const std::vector<std::pair<int, std::string>>& pages = {}) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R 9 0 R 11 0 R] "
                                      "/Count 5 >>"};
  for (int page = 0; page < 5; ++page) {
    std::string content = PAGE_A;
    for (const auto& [number, other] : pages) {
      if (number == page) content = other;
    }
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                      std::to_string(4 + 2 * page) + " 0 R >>");
    objects.push_back(stream("", content));
  }
  return pdf_file(objects);
}

// The original's pages rendered on threads of their own before the copy exists are the pages
// the check renders itself, and judge the copy as strictly, whether the copy's pages are rendered
// ahead too or not: a blank page and a page of another colour are refused.
TEST(PdfPages, PagesRenderedAheadAreTheChecksOwnAndRefuseAChangedCopy) {
  TempDir dir;
  testing::write_bytes(dir.file("in.pdf"), five_pages());
  MupdfContext context;
  const Input input = open_input(context.get(), dir.file("in.pdf"), dir.file("out.pdf"));
  InputRenders renders;
  {
    RendersAhead ahead(
        [&](fz_context* c) { return reference_document(c, input, dir.file("in.pdf")); }, 3,
        renders);
    ahead.finish();
  }
  MupdfContext reference_context;
  const OpenDocument reference = open_document(reference_context.get(), dir.file("in.pdf"));
  for (int page = 0; page < 5; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    const PageRender own = render_page(reference_context, reference.doc.get(), page);
    const PageRender ahead = renders.page(page, [] {
      ADD_FAILURE() << "not rendered ahead";
      return PageRender{};
    });
    EXPECT_EQ(ahead.width, own.width);
    EXPECT_EQ(ahead.height, own.height);
    EXPECT_TRUE(ahead.rgb == own.rgb);
    EXPECT_FALSE(ahead.problem.has_value());
  }

  struct Copy {
    const char* name;
    std::string bytes;
    const char* refusal;
  };
  const std::vector<Copy> copies = {
      {"the same pages", five_pages(), nullptr},
      {"page 4 blank", five_pages({{3, ""}}), "Page 4 of the copy looks different"},
      {"page 2 green", five_pages({{1, "0 1 0 rg 0 0 200 200 re f 1 0 0 rg 20 20 60 60 re f"}}),
       "Page 2 of the copy looks different"},
  };
  for (const Copy& copy : copies) {
    SCOPED_TRACE(copy.name);
    const std::string path = dir.file("copy.pdf");
    testing::write_bytes(path, copy.bytes);
    MupdfContext copy_context;
    const OpenDocument opened = open_document(copy_context.get(), path);
    // The copy's pages as the check renders them itself, and rendered ahead on threads.
    InputRenders copy_renders;
    RendersAhead([&](fz_context* c) { return open_document(c, path); }, 2, copy_renders).finish();
    for (InputRenders* copy_kept : {static_cast<InputRenders*>(nullptr), &copy_renders}) {
      SCOPED_TRACE(copy_kept ? "the copy's pages rendered ahead" : "the copy's pages rendered");
      const auto check = [&] {
        check_pages(
            reference_context, reference.doc.get(), copy_context, opened.doc.get(),
            [](const std::string&) {}, &renders, copy_kept);
      };
      if (copy.refusal == nullptr) {
        EXPECT_NO_THROW(check());
        continue;
      }
      try {
        check();
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr(copy.refusal));
      }
    }
  }
}

// One more than the highest object number of the file, from its trailer.
int trailer_size(const std::string& path) {
  const std::string trailer =
      testing::command_output("qpdf --show-object=trailer '" + path + "' 2>/dev/null");
  std::smatch size;
  if (!std::regex_search(trailer, size, std::regex("/Size (\\d+)")))
    throw std::runtime_error("no /Size in " + trailer);
  return std::stoi(size[1].str());
}

// A pdfTeX figure of shaded patches, cut from a book (tests/fixtures/README.md): each patch is a
// shading whose function holds another as a direct dictionary, as the pages of a real file share
// them. Its copy numbers the last patches past the original's last object. Read through one
// store, MuPDF writes past the end of the original's cross-reference index while it looks up the
// copy's shadings among those the original's page left there, and glibc stops the process at
// its next reallocation.
TEST(PdfPages, CopyNumberingPatchesPastTheOriginalsLastObjectIsChecked) {
  TempDir dir;
  const std::string input = dir.file("in.pdf");
  const std::string output = dir.file("out.pdf");
  testing::write_bytes(input, testing::read_bytes(testing::fixture("pdf/shaded_strip.pdf")));
  compress_pdf({input, output, testing::settings_of(60, 1280), {}});
  ASSERT_GT(trailer_size(output), trailer_size(input)) << "the fixture no longer shows the case";
  EXPECT_EQ(qpdf_count(output), 1);
  EXPECT_GE(testing::psnr(gs_render(input), gs_render(output)), 30);
  EXPECT_GE(testing::psnr(mutool_render(input), mutool_render(output)), 30);
}

// The check itself tells apart two revisions of a page: qpdf's rebuild of the damaged file
// shows the first, the file itself as MuPDF reads it the second.
TEST(PdfPages, CheckRefusesACopyShowingAnotherRevision) {
  TempDir dir;
  testing::write_bytes(dir.file("in.pdf"), damaged_with_update(1));
  ASSERT_NE(testing::run_qpdf("'" + dir.file("in.pdf") + "' '" + dir.file("rebuilt.pdf") + "'"), 2);
  MupdfContext input_context;
  MupdfContext rebuilt_context;
  const auto open = [&](MupdfContext& context, const std::string& path) {
    return PdfDocumentRef(context.get(), mupdf_call(context.get(), [&](fz_context* c) {
                            return pdf_open_document(c, path.c_str());
                          }));
  };
  const PdfDocumentRef input = open(input_context, dir.file("in.pdf"));
  const PdfDocumentRef rebuilt = open(rebuilt_context, dir.file("rebuilt.pdf"));
  std::vector<std::string> lines;
  const auto say = [&](const std::string& line) { lines.push_back(line); };
  const auto refuses = [&](MupdfContext& context, pdf_document* original, pdf_document* copy,
                           InputRenders* kept) {
    try {
      check_pages(context, original, rebuilt_context, copy, say, kept);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("Page 1 of the copy looks different from the original"));
    }
  };
  // The later passes of a target size judge their copies against the pages the first rendered.
  InputRenders renders;
  for (InputRenders* kept : {static_cast<InputRenders*>(nullptr), &renders}) {
    SCOPED_TRACE(kept ? "the original's pages kept" : "the original's pages rendered");
    EXPECT_NO_THROW(check_pages(input_context, input.get(), input_context, input.get(), say, kept));
    refuses(input_context, input.get(), rebuilt.get(), kept);
  }
  // Kept pages are not rendered again: the rebuild, judged against itself, shows another revision.
  refuses(rebuilt_context, rebuilt.get(), rebuilt.get(), &renders);
  EXPECT_THAT(lines, IsEmpty());
}

// A page of one stroke through more segments than the check renders: the copy is kept and the
// page is named as unchecked.
TEST(PdfPages, PageTooComplexToRenderIsLeftUncheckedAndSaidSo) {
  TempDir dir;
  std::string path = "0.2 w 0 0 0 RG 100 100 m";
  for (long i = 0; i <= MAX_CHECKED_SEGMENTS; ++i) {
    path +=
        " " + std::to_string((i * 7919) % 200) + " " + std::to_string((i * 104729) % 200) + " l";
  }
  testing::write_bytes(dir.file("in.pdf"),
                       pdf_file({"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                                 "/Contents 4 0 R >>",
                                 stream("", path + " S"),
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                                 "/Contents 6 0 R >>",
                                 stream("", PAGE_A)}));
  std::vector<std::string> lines;
  compress_pdf({dir.file("in.pdf"), dir.file("out.pdf"), testing::settings_of(60, 1024),
                [&](const std::string& line) { lines.push_back(line); }});
  EXPECT_THAT(lines, ElementsAre("   -> 1 page(s) too complex to compare with the original in "
                                 "the check, left unchecked: 1"));
  EXPECT_EQ(qpdf_count(dir.file("out.pdf")), 2);
}

// Page trees whose only entry is no page: qpdf counts a page, no reader draws anything on it.
TEST(PdfPages, PageTreeOfNoPageObjectsFailsWithAClearMessage) {
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>";
  const std::vector<std::pair<std::string, std::string>> kids = {
      {"missing object", "[9 0 R]"},
      {"content stream", "[3 0 R]"},
      {"number", "[42]"},
  };
  for (const auto& [name, array] : kids) {
    SCOPED_TRACE(name);
    TempDir dir;
    testing::write_bytes(
        dir.file("in.pdf"),
        pdf_file({"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Kids " + array + " /Count 1 >>", stream("", PAGE_A), page}));
    ASSERT_EQ(qpdf_count(dir.file("in.pdf")), 1);
    try {
      compress_pdf({dir.file("in.pdf"), dir.file("out.pdf"), testing::settings_of(60, 1024), {}});
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("No page of this PDF can be shown"));
    }
    EXPECT_FALSE(file_exists(dir.file("out.pdf")));
  }
}

}  // namespace
}  // namespace trelvo
