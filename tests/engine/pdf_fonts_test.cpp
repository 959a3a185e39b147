// With deep, fonts embedded whole are cut down to the glyphs the document shows. The documents
// are written object by object around real font files (DejaVu's TrueType programs), or by
// Ghostscript around URW's CFF ones; the copies are judged by mutool's text extraction, by page
// renders of MuPDF and Ghostscript, and by what the copy's font descriptors hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pdf/harfbuzz_call.h"
#include "pdf/route.h"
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

const std::string DEJAVU = "/usr/share/fonts/truetype/dejavu/";

// A font program as a descriptor of the PDF names it.
struct Embedded {
  std::string name;      // /FontName
  std::string base;      // /BaseFont of the fonts that name the descriptor, with their tags
  std::size_t size = 0;  // of the program, decoded
};

// The embedded programs of the PDF at `path`, by the font name without its tag.
std::map<std::string, Embedded> embedded_fonts(const std::string& path) {
  MupdfContext context;
  fz_context* const ctx = context.get();
  const PdfDocumentRef doc(
      ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_open_document(c, path.c_str()); }));
  std::map<std::string, Embedded> found;
  // Goes through the whole cross-reference table instead of the page resources, so fonts used only
  // in forms, annotations or other fonts are found as well. Object 0 heads the free list and is
  // never a font.
  const int count = mupdf_call(ctx, [&](fz_context* c) { return pdf_xref_len(c, doc.get()); });
  for (int num = 1; num < count; ++num) {
    const PdfObjRef object(
        ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_load_object(c, doc.get(), num); }));
    pdf_obj* const descriptor = mupdf_call(ctx, [&](fz_context* c) {
      return pdf_resolve_indirect(c, pdf_dict_get(c, object.get(), PDF_NAME(FontDescriptor)));
    });
    // Objects without a /FontDescriptor are passed over. That includes a composite font's top
    // dictionary, whose descriptor hangs on its descendant, and the Type 3 font.
    if (descriptor == nullptr) continue;
    pdf_obj* const file = mupdf_call(ctx, [&](fz_context* c) {
      // FontFile2 holds TrueType programs and FontFile3 CFF or OpenType ones. A font with a plain
      // /FontFile is not listed.
      pdf_obj* f = pdf_dict_get(c, descriptor, PDF_NAME(FontFile2));
      return f != nullptr ? f : pdf_dict_get(c, descriptor, PDF_NAME(FontFile3));
    });
    if (file == nullptr) continue;
    const std::string name = mupdf_call(ctx, [&](fz_context* c) {
      return pdf_to_name(c, pdf_dict_get(c, descriptor, PDF_NAME(FontName)));
    });
    const BufferRef data(ctx,
                         mupdf_call(ctx, [&](fz_context* c) { return pdf_load_stream(c, file); }));
    // The key drops a subset tag, six characters and a plus: "ABCDEF+DejaVuSerif" is filed under
    // "DejaVuSerif". A font can then be found under one key before and after it gains a tag. The
    // length test comes first, so name[6] exists and the key is not empty.
    Embedded& entry = found[name.size() > 7 && name[6] == '+' ? name.substr(7) : name];
    entry.name = name;
    entry.size = buffer_bytes(ctx, data.get()).size();
    // Appends, so that each font sharing the key leaves its /BaseFont followed by a space. A
    // result of exactly one name and a space therefore shows that a single font dictionary uses
    // the descriptor, under that name.
    entry.base += mupdf_call(ctx, [&](fz_context* c) {
      return pdf_to_name(c, pdf_dict_get(c, object.get(), PDF_NAME(BaseFont)));
    });
    entry.base += " ";
  }
  return found;
}

// Writes the text as codes for an Identity-H font: four hex digits per character, which are the
// glyph's number in `font`. A character the font lacks becomes 0000, the .notdef glyph.
std::string hex_glyphs(const FontProgram& font, const std::u32string& text) {
  std::string hex;
  for (const char32_t u : text) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", font.glyph_of(u).value_or(0));
    hex += digits;
  }
  return hex;
}

// The ToUnicode map of a composite font whose codes are the glyphs of `text`.
std::string to_unicode(const FontProgram& font, const std::u32string& text) {
  // Glyph numbers alone do not say which characters they stand for, so this map gives text
  // extraction the answer.
  std::string map =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry "
      "(Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 "
      "def 1 begincodespacerange <0000> <FFFF> endcodespacerange " +
      std::to_string(text.size()) + " beginbfchar\n";
  for (const char32_t u : text) {
    // Each line pairs a glyph code with its character; Ω, U+03A9, ends in <03A9>. The characters
    // should lie below U+10000, since a higher one would need a surrogate pair here.
    char line[32];
    std::snprintf(line, sizeof line, "<%04X> <%04X>\n", font.glyph_of(u).value_or(0),
                  static_cast<unsigned>(u));
    map += line;
  }
  return map + "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
}

// Greek letters are missing from the WinAnsiEncoding of the simple fonts, so this text needs the
// composite one. In UTF-32 each element is a whole code point, as glyph_of() takes it.
const std::u32string GREEK32 = U"Ωμέγα";

// Page 1 shows DejaVu Sans Mono (a simple TrueType font, embedded whole) in its content, in a
// form, in an annotation's appearance and inside the glyph of a Type 3 font, each with letters
// of its own; DejaVu Sans as a composite font with Identity-H codes; DejaVu Sans Bold, which is
// also the form's default font; and DejaVu Serif under a subset tag although it is whole. Page 2
// shows a font whose program is damaged, so that MuPDF complains when it reads it.
void whole_fonts_pdf(const std::string& path) {
  PdfBuilder pdf;
  // The leading space ends the font name written just before it.
  const std::string descriptor_tail =
      " /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 760 /Descent -240 "
      "/CapHeight 729 /StemV 80 ";
  // Adds the program, then the descriptor, then the font, since each one cites the number of the
  // one before. Returns the font's object number.
  const auto simple_font = [&](const std::string& file, const std::string& name) {
    const std::string program = testing::read_bytes(DEJAVU + file);
    const int stream =
        pdf.add_stream("<< /Length1 " + std::to_string(program.size()) + " >>", program);
    const int descriptor =
        pdf.add_object("<< /Type /FontDescriptor /FontName /" + name + descriptor_tail +
                       "/FontFile2 " + std::to_string(stream) + " 0 R >>");
    std::string widths;
    // One width for each code from 32 to 126, 95 in all, as /FirstChar and /LastChar promise. The
    // same value serves all three fonts; it sets the spacing alike in input and copy.
    for (int i = 32; i <= 126; ++i) widths += " 602";
    return pdf.add_object("<< /Type /Font /Subtype /TrueType /BaseFont /" + name +
                          " /FirstChar 32 /LastChar 126 /Widths [" + widths +
                          "] /Encoding /WinAnsiEncoding /FontDescriptor " +
                          std::to_string(descriptor) + " 0 R >>");
  };
  const int mono = simple_font("DejaVuSansMono.ttf", "DejaVuSansMono");
  const int bold = simple_font("DejaVuSans-Bold.ttf", "DejaVuSans-Bold");
  // The tag makes the whole program look like a subset already, and the deep run is expected to
  // leave it alone for that reason.
  const int serif = simple_font("DejaVuSerif.ttf", "ABCDEF+DejaVuSerif");
  const std::string ref_mono = std::to_string(mono) + " 0 R";

  const std::string sans_program = testing::read_bytes(DEJAVU + "DejaVuSans.ttf");
  // Both the page text and the ToUnicode map take their glyph numbers from this object, so their
  // codes agree.
  const FontProgram sans(sans_program, FontProgramKind::Sfnt);
  const int sans_stream =
      pdf.add_stream("<< /Length1 " + std::to_string(sans_program.size()) + " >>", sans_program);
  const int sans_descriptor =
      pdf.add_object("<< /Type /FontDescriptor /FontName /DejaVuSans" + descriptor_tail +
                     "/FontFile2 " + std::to_string(sans_stream) + " 0 R >>");
  // With Identity-H and an identity CIDToGIDMap, a code in the page content is directly a glyph
  // number in the program. A subset has to keep the numbers in use, or the content would show
  // other glyphs.
  const int cid_font = pdf.add_object(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry "
      "(Adobe) /Ordering (Identity) /Supplement 0 >> /DW 700 /CIDToGIDMap /Identity "
      "/FontDescriptor " +
      std::to_string(sans_descriptor) + " 0 R >>");
  const int unicode = pdf.add_stream("<< >>", to_unicode(sans, GREEK32));
  const int composite = pdf.add_object(
      "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H "
      "/DescendantFonts [" +
      std::to_string(cid_font) + " 0 R] /ToUnicode " + std::to_string(unicode) + " 0 R >>");

  // The letters Q, J and K appear in this font nowhere else. If the form were overlooked when
  // glyphs are gathered, they would vanish from the copy.
  const int form = pdf.add_stream(
      "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Font << /M " + ref_mono +
          " >> >> >>",
      "BT /M 20 Tf 20 60 Td (QJK) Tj ET");
  // The glyph procedure itself shows text: an ampersand at size 900 in a space of 1000 units. At
  // 0.001 units per point and the page's size 20, it comes out 18 points high.
  const int glyph = pdf.add_stream("<< >>", "1000 0 d0 BT /M 900 Tf 0 0 Td (&) Tj ET");
  // /Differences maps code 97, the letter a, to /amp, so "(a) Tj" on the page runs the procedure
  // above and needs the ampersand of DejaVu Sans Mono, not its a.
  const int type3 = pdf.add_object(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
      "0] /CharProcs << /amp " +
      std::to_string(glyph) +
      " 0 R >> /Encoding << /Type /Encoding /Differences [97 /amp] >> /FirstChar 97 /LastChar 97 "
      "/Widths [1000] /Resources << /Font << /M " +
      ref_mono + " >> >> >>");
  // Td offsets add up from line to line: the text starts at heights 170, 145, 120 and 95, with
  // "Serif" on the third line at x = 120, and the form's own text sits at 60.
  pdf.add_page("<< /Font << /M " + ref_mono + " /G " + std::to_string(composite) + " 0 R /B " +
                   std::to_string(bold) + " 0 R /S " + std::to_string(serif) + " 0 R /T " +
                   std::to_string(type3) + " 0 R >> /XObject << /Fm0 " + std::to_string(form) +
                   " 0 R >> >>",
               "BT /M 20 Tf 20 170 Td (Hello) Tj /G 20 Tf 0 -25 Td <" + hex_glyphs(sans, GREEK32) +
                   "> Tj /B 20 Tf 0 -25 Td (Typed) Tj /S 20 Tf 100 0 Td (Serif) Tj /T 20 Tf -100 "
                   "-25 Td (a) Tj ET /Fm0 Do");
  const int appearance = pdf.add_stream(
      "<< /Type /XObject /Subtype /Form /BBox [0 0 100 30] /Resources << /Font << /M " + ref_mono +
          " >> >> >>",
      "BT /M 20 Tf 5 8 Td (789) Tj ET");
  // The rectangle is 100 x 30 points like the appearance's BBox, so the appearance is drawn
  // unscaled and "789" starts at (95, 28).
  const int annot =
      pdf.add_object("<< /Type /Annot /Subtype /Stamp /Rect [90 20 190 50] /AP << /N " +
                     std::to_string(appearance) + " 0 R >> >>");
  // The bytes are no font program, but the descriptor still names them, so embedded_fonts() counts
  // this one too.
  const int broken_program = pdf.add_stream("<< /Length1 4000 >>", std::string(4000, 'x'));
  const int broken_descriptor =
      pdf.add_object("<< /Type /FontDescriptor /FontName /Broken" + descriptor_tail +
                     "/FontFile2 " + std::to_string(broken_program) + " 0 R >>");
  const int broken = pdf.add_object(
      "<< /Type /Font /Subtype /TrueType /BaseFont /Broken /Encoding /WinAnsiEncoding "
      "/FontDescriptor " +
      std::to_string(broken_descriptor) + " 0 R >>");
  pdf.add_page("<< /Font << /X " + std::to_string(broken) + " 0 R >> >>",
               "BT /X 20 Tf 20 100 Td (Broken) Tj ET");
  // The field has no appearance of its own and only names /B for text still to be typed. Such text
  // could need any glyph, which is why the bold font is expected to stay whole.
  const int field = pdf.add_object(
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [20 60 180 80] /DA (/B 12 Tf 0 "
      "g) >>");

  fz_context* const ctx = pdf.ctx();
  pdf_document* const doc = pdf.doc();
  // Links the annotations and the form into the finished document. It has to come after
  // add_page(), because it looks up page 0.
  mupdf_call(ctx, [&](fz_context* c) {
    pdf_obj* page = pdf_lookup_page_obj(c, doc, 0);
    pdf_obj* annots = pdf_dict_put_array(c, page, PDF_NAME(Annots), 2);
    // The push_drop calls hand the new reference over to the array, so nothing is left to release.
    // The dictionaries and arrays returned by the put calls are borrowed from their parents.
    pdf_array_push_drop(c, annots, pdf_new_indirect(c, doc, annot, 0));
    pdf_array_push_drop(c, annots, pdf_new_indirect(c, doc, field, 0));
    pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
    pdf_obj* form_dict = pdf_dict_put_dict(c, root, PDF_NAME(AcroForm), 3);
    pdf_obj* fields = pdf_dict_put_array(c, form_dict, PDF_NAME(Fields), 1);
    pdf_array_push_drop(c, fields, pdf_new_indirect(c, doc, field, 0));
    // The 12 is the length of the string in bytes.
    pdf_dict_put_string(c, form_dict, PDF_NAME(DA), "/B 12 Tf 0 g", 12);
    pdf_obj* dr = pdf_dict_put_dict(c, form_dict, PDF_NAME(DR), 1);
    // The name B here has to match the one in the /DA strings; it leads to the same font object
    // that page 1 uses.
    pdf_obj* fonts = pdf_dict_put_dict(c, dr, PDF_NAME(Font), 1);
    pdf_dict_puts_drop(c, fonts, "B", pdf_new_indirect(c, doc, bold, 0));
  });
  pdf.save(path);
}

// Error output is discarded, so MuPDF's complaints about the damaged font stay out of the way.
std::string text_of(const std::string& pdf) {
  return testing::command_output("mutool draw -q -F txt '" + pdf + "' 2>/dev/null");
}

// Every page of both, as MuPDF renders them at 150 dpi and as Ghostscript does at 100.
void expect_same_pages(const std::string& input, const std::string& copy, const TempDir& dir) {
  const int pages = testing::pdf_page_count(input);
  // A failed ASSERT leaves only this function; the calling test goes on with its own checks.
  ASSERT_EQ(testing::pdf_page_count(copy), pages);
  for (int page = 0; page < pages; ++page) {
    // The limit of 60 dB means a mean square error below about 0.065. On a page of 417 x 417
    // pixels, a single pixel turned from black to white already gives about 52.4 dB and fails.
    // Pages of different size make psnr() throw.
    EXPECT_GT(testing::psnr(testing::render_page(input, page, 150),
                            testing::render_page(copy, page, 150)),
              60.0)
        << "page " << page;
  }
  // The %d in the output name makes Ghostscript write one file per page, numbered from 1, as in
  // input-1.png; the loop below counts the same way.
  const auto ghostscript = [&](const std::string& pdf, const std::string& png) {
    testing::command_output("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r100 -o '" +
                            dir.file(png + "-%d.png") + "' '" + pdf + "' 2>&1");
  };
  ghostscript(input, "input");
  ghostscript(copy, "copy");
  for (int page = 1; page <= pages; ++page) {
    const std::string number = "-" + std::to_string(page) + ".png";
    // libvips decodes on demand from the buffer, which is a temporary that ends with this
    // statement. copy_memory() has to finish the decoding before that.
    const auto read = [&](const std::string& png) {
      return vips::VImage::new_from_buffer(testing::read_bytes(dir.file(png + number)), "")
          .copy_memory();
    };
    const vips::VImage a = read("input");
    const vips::VImage b = read("copy");
    EXPECT_GT(testing::psnr(a, b), 60.0) << "Ghostscript, page " << page;
  }
}

// Sends one input through compress_pdf() twice. Both runs must keep the text and the look of the
// pages. With deep off each font must also keep its size and name; with deep on two fonts must
// shrink and three must stay as they were.
TEST(PdfFonts, DeepKeepsTheShownGlyphsOfWholeTrueTypeFontsAndLeavesTheOthers) {
  TRELVO_NEEDS(testing::have_program("mutool"), "mutool missing");
  TRELVO_NEEDS(testing::have_program("gs"), "Ghostscript missing");
  TempDir dir;
  const std::string input = dir.file("fonts.pdf");
  whole_fonts_pdf(input);
  const std::map<std::string, Embedded> before = embedded_fonts(input);
  // Mono, Sans, Bold, Serif and the damaged one. The Type 3 font has no descriptor and is not
  // counted.
  ASSERT_EQ(before.size(), 5u);
  // Makes sure extraction works on the input, since two empty texts would also compare equal
  // later. "Hello" comes from the page content and "789" only from the annotation's appearance.
  ASSERT_THAT(text_of(input), HasSubstr("Hello"));
  ASSERT_THAT(text_of(input), HasSubstr("789"));

  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "default");
    CompressSettings settings = testing::settings_of(60, 1280);
    settings.deep = deep;
    const std::string copy = dir.file(deep ? "deep.pdf" : "default.pdf");
    std::vector<std::string> lines;
    compress_pdf({input, copy, settings, [&](const std::string& line) { lines.push_back(line); }});
    EXPECT_EQ(testing::qpdf_problems(copy), "");
    EXPECT_EQ(text_of(copy), text_of(input));
    expect_same_pages(input, copy, dir);

    const std::map<std::string, Embedded> after = embedded_fonts(copy);
    ASSERT_EQ(after.size(), before.size());
    // The two are DejaVu Sans Mono and DejaVu Sans. The default run checks that no such line is
    // reported.
    const auto subset_line = Contains(HasSubstr("Subset 2 embedded font(s) to the glyphs"));
    if (!deep) {
      for (const auto& [name, font] : before) {
        EXPECT_EQ(after.at(name).size, font.size) << name;
        EXPECT_EQ(after.at(name).name, font.name) << name;
      }
      EXPECT_THAT(lines, Not(subset_line));
      continue;
    }
    EXPECT_THAT(lines, subset_line);
    for (const char* name : {"DejaVuSansMono", "DejaVuSans"}) {
      SCOPED_TRACE(name);
      const Embedded& font = after.at(name);
      // The copy must be under a quarter of the original: a program of 400000 bytes has to come
      // out below 100000.
      EXPECT_LT(font.size * 4, before.at(name).size);
      EXPECT_THAT(font.name, ::testing::MatchesRegex("[A-Z]{6}\\+.*"));
      // The simple font's dictionary, and the composite font's and its descendant's.
      EXPECT_EQ(font.base, font.name + " ");
    }
    // Three reasons to stay whole: the form may need any glyph of the bold font, the serif font
    // already carries a tag, and the damaged program cannot be read.
    for (const char* name : {"DejaVuSans-Bold", "DejaVuSerif", "Broken"}) {
      EXPECT_EQ(after.at(name).size, before.at(name).size) << name;
      EXPECT_EQ(after.at(name).name, before.at(name).name) << name;
    }
  }
}

// Ghostscript embeds URW's Type 1 fonts whole as CFF when asked not to subset them; TrueType
// fonts it subsets all the same, and tags them.
TEST(PdfFonts, DeepSubsetsAWholeCffFontAndLeavesATaggedOne) {
  TRELVO_NEEDS(testing::have_program("mutool"), "mutool missing");
  TRELVO_NEEDS(testing::have_program("gs"), "Ghostscript missing");
  TempDir dir;
  const std::string script = dir.file("page.ps");
  // Both NimbusSans lines use only letters, digits, a comma and spaces, a small part of the font,
  // so a subset has much to drop. DejaVu Sans is there to arrive already tagged.
  testing::write_bytes(script,
                       "%!PS\n/NimbusSans-Regular findfont 28 scalefont setfont\n"
                       "72 700 moveto (Quick brown fox, 1987) show\n"
                       "72 650 moveto (jumps over the lazy dog) show\n"
                       "/DejaVuSans findfont 28 scalefont setfont\n"
                       "72 600 moveto (TrueType already subset) show\nshowpage\n");
  const std::string input = dir.file("cff.pdf");
  testing::command_output(
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dSubsetFonts=false "
      "-o '" +
      input + "' '" + script + "' 2>&1");
  const std::map<std::string, Embedded> before = embedded_fonts(input);
  // Checks what Ghostscript really embedded before anything is compared: had it substituted
  // another font, the test would stop here.
  ASSERT_EQ(before.count("NimbusSans-Regular"), 1u);
  ASSERT_EQ(before.count("DejaVuSans"), 1u);
  // The second half of the test rests on this font having a tag in the input.
  ASSERT_THAT(before.at("DejaVuSans").name, ::testing::MatchesRegex("[A-Z]{6}\\+DejaVuSans"));

  CompressSettings settings = testing::settings_of(60, 1280);
  settings.deep = true;
  const std::string copy = dir.file("copy.pdf");
  // No line callback is passed this time; the result is judged from the copy alone.
  compress_pdf({input, copy, settings, nullptr});
  EXPECT_EQ(testing::qpdf_problems(copy), "");
  EXPECT_EQ(text_of(copy), text_of(input));
  expect_same_pages(input, copy, dir);
  const std::map<std::string, Embedded> after = embedded_fonts(copy);
  const Embedded& cff = after.at("NimbusSans-Regular");
  // The CFF program must shrink to less than a third, and the checks below want its new tag in the
  // descriptor and in the one font dictionary that uses it.
  EXPECT_LT(cff.size * 3, before.at("NimbusSans-Regular").size);
  EXPECT_THAT(cff.name, ::testing::MatchesRegex("[A-Z]{6}\\+NimbusSans-Regular"));
  EXPECT_EQ(cff.base, cff.name + " ");
  // The tagged font must come through with the same program size and the very same tag, so it was
  // not cut a second time.
  EXPECT_EQ(after.at("DejaVuSans").size, before.at("DejaVuSans").size);
  EXPECT_EQ(after.at("DejaVuSans").name, before.at("DejaVuSans").name);
}

}  // namespace
}  // namespace trelvo
