// With never_larger, a picture inside a document whose new data are not smaller than its stored
// data keeps them: documents made by LibreOffice and MuPDF's mutool, judged by Python's zipfile
// and by renders of the pages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "tests/engine/pdf_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"
#include "trelvo/engine/compress.h"

namespace trelvo {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::TempDir;

// A failed command is recorded with its text and ends this function only, so the calling test
// carries on with its next step. ASSERT macros return without a value, which is why the function
// is void. The command's own output is discarded.
void shell(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// What one run gave back, with its log lines in the order they were reported.
struct Outcome {
  CompressionResult result;
  std::vector<std::string> lines;
};

// Quality and never_larger are the only settings changed here, so the size limit is the default
// one. That default is what the photo's expected width in the PDF test rests on.
Outcome compress(const std::string& input, const std::string& output, bool never_larger,
                 int quality = 60) {
  CompressSettings settings;
  settings.quality = quality;
  settings.never_larger = never_larger;
  Outcome outcome;
  outcome.result = compress_file_to(input, output, settings,
                                    [&](const std::string& l) { outcome.lines.push_back(l); });
  return outcome;
}

// Every entry's name and the SHA-256 of its data, as Python's zipfile reads them.
std::map<std::string, std::string> entry_digests(const std::string& package) {
  // Prints one line an entry: the name, a space and the digest in hex.
  const std::string listing = testing::command_output(
      "python3 -c 'import hashlib, sys, zipfile\n"
      "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
      "  print(i.filename, hashlib.sha256(zipfile.ZipFile(sys.argv[1]).read(i)).hexdigest())' '" +
      package + "'");
  std::map<std::string, std::string> digests;
  std::size_t at = 0;
  while (at < listing.size()) {
    const std::size_t end = listing.find('\n', at);
    // For a last line with no newline, end is npos and the count is far too large; substr then
    // stops at the end of the text.
    const std::string line = listing.substr(at, end - at);
    // Split at the last space, since an entry name may hold spaces and a hex digest holds none: "a
    // b.xml 3f9c" gives "a b.xml" and "3f9c".
    const std::size_t space = line.rfind(' ');
    digests[line.substr(0, space)] = line.substr(space + 1);
    at = end == std::string::npos ? listing.size() : end + 1;
  }
  return digests;
}

// With -w0 the text comes back as one unbroken line, ready to be placed inside an XML element.
std::string base64_of(const std::string& path) {
  return testing::command_output("base64 -w0 '" + path + "'");
}

// A text from LibreOffice with two photos from ImageMagick: a small one already coded at a low
// quality, which grows at quality 90, and a large one coded at 95, which shrinks.
TEST(StoredPictures, AnOfficePictureThatWouldGrowKeepsItsStoredEntry) {
  TRELVO_NEEDS(testing::have_program("soffice") && testing::have_program("convert"),
               "LibreOffice or ImageMagick missing");
  TempDir dir;
  // The fixed seeds make the plasma pictures repeatable. Both are 4:3, like the 8 x 6 cm frames
  // they are placed in.
  shell("convert -seed 3 -size 240x180 plasma: -quality 20 '" + dir.file("small.jpg") + "'");
  shell("convert -seed 4 -size 2400x1800 plasma: -quality 95 '" + dir.file("large.jpg") + "'");
  // Puts the picture's bytes into the document itself, as base64, so the text needs no linked
  // files when LibreOffice converts it.
  const auto frame = [&](const char* name, const std::string& picture) {
    return std::string("<text:p><draw:frame draw:name=\"") + name +
           "\" text:anchor-type=\"as-char\" svg:width=\"8cm\" svg:height=\"6cm\">"
           "<draw:image><office:binary-data>" +
           base64_of(dir.file(picture)) +
           "</office:binary-data></draw:image></draw:frame></text:p>";
  };
  testing::write_bytes(
      dir.file("report.fodt"),
      R"(<?xml version="1.0" encoding="UTF-8"?>)"
      R"(<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
      R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
      R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" )"
      R"(xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" )"
      R"(office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">)"
      R"(<office:body><office:text>)" +
          frame("Small", "small.jpg") + frame("Large", "large.jpg") +
          R"(</office:text></office:body></office:document>)");
  const std::string deck =
      testing::libreoffice_convert(utf8_of(dir.path()), dir.file("report.fodt"), "docx");

  // The baseline is the converted docx, not the JPEG files, so whatever LibreOffice did to the
  // pictures is already in it.
  const std::map<std::string, std::string> before = entry_digests(deck);
  std::vector<std::string> media;
  for (const auto& [name, digest] : before) {
    if (name.starts_with("word/media/")) media.push_back(name);
  }
  // Exactly two pictures are needed for the later count of one unchanged entry to mean that one
  // was kept and the other replaced.
  ASSERT_EQ(media.size(), 2u);

  // The same deck at the same quality without the option, as a size to compare with.
  const Outcome plain = compress(deck, dir.file("plain.docx"), false, 90);
  ASSERT_TRUE(plain.result.success) << plain.result.error.value_or("");
  const Outcome kept = compress(deck, dir.file("kept.docx"), true, 90);
  ASSERT_TRUE(kept.result.success) << kept.result.error.value_or("");
  EXPECT_FALSE(kept.result.kept_original);
  // Strictly smaller: the plain copy carries the small picture in its grown form, the other copy
  // carries its stored data.
  EXPECT_LT(kept.result.new_size, plain.result.new_size);

  const std::map<std::string, std::string> after = entry_digests(*kept.result.output);
  // Equal counts, with every earlier name found again below, mean that no entry was lost, added or
  // renamed.
  ASSERT_EQ(after.size(), before.size());
  int unchanged = 0;
  for (const auto& [name, digest] : before) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(after.contains(name));
    const bool is_media = name.starts_with("word/media/");
    if (!is_media) {
      // Entries other than pictures must keep their data byte for byte.
      EXPECT_EQ(after.at(name), digest);
    } else if (after.at(name) == digest) {
      ++unchanged;
    }
  }
  EXPECT_EQ(unchanged, 1) << "the grown picture is kept, the shrunk one is not";
  // MatchesRegex has to match the whole line. The picture's number is left open because the
  // converter chose the entry names.
  EXPECT_THAT(
      kept.lines,
      Contains(MatchesRegex(R"(    -> image[0-9]+\.jpe?g: kept as stored \(re-encoded [0-9.]+ KB, )"
                            R"(not smaller than [0-9.]+ KB\))")));
  EXPECT_THAT(kept.lines, Contains(MatchesRegex(R"(    -> image[0-9]+\.jpe?g: reduced [0-9.]+%)")));
}

// 1-bit scans in CCITT G4, as scanners write them, would grow and blur as 8-bit JPEG: with or
// without never-larger their streams are kept byte for byte with their decode parameters, while a
// photo on another page is re-encoded.
TEST(StoredPictures, PdfScansKeepTheirStreamsAndRenderAsBefore) {
  TRELVO_NEEDS(testing::have_program("mutool") && testing::have_program("convert"),
               "mutool or ImageMagick missing");
  TempDir dir;
  std::string pages;  // mutool create takes one file of page description a page
  // The size is two three-digit numbers with a space between, since it is cut at fixed places:
  // "595 842" gives "595" and "842". The cm operator then scales the image's unit square to 595 x
  // 842, filling the page. Calls set the page order: the scans become pages 0 and 1, the photo
  // page 2.
  const auto add_page = [&](const std::string& size, const std::string& picture) {
    const std::string page = dir.file("page" + picture + ".txt");
    testing::write_bytes(page, "%%MediaBox 0 0 " + size + "\n%%Image Im0 " + dir.file(picture) +
                                   "\nq " + size.substr(0, 3) + " 0 0 " + size.substr(4) +
                                   " 0 0 cm /Im0 Do Q\n");
    pages += " '" + page + "'";
  };
  // Each scan has its own file name drawn on it, so the two pages hold different pictures.
  for (const char* scan : {"scan1.tif", "scan2.tif"}) {
    shell("convert -size 1240x1754 xc:white -fill black -pointsize 40 -draw \"text 100,200 '" +
          std::string(scan) + " of the signed contract'\" -draw 'rectangle 100,300 1100,318' " +
          "-draw \"text 100,500 'Total due 1234.56'\" -monochrome -compress Group4 '" +
          dir.file(scan) + "'");
    add_page("595 842", scan);
  }
  shell("convert -seed 5 -size 2000x1500 plasma: -quality 95 '" + dir.file("photo.jpg") + "'");
  add_page("400 300", "photo.jpg");
  const std::string pdf = dir.file("scans.pdf");
  shell("mutool create -o '" + pdf + "'" + pages);

  // The scans must come through the same under both settings, so every check below runs for each.
  for (const bool never_larger : {false, true}) {
    SCOPED_TRACE(never_larger ? "never larger" : "plain");
    const std::string copy = dir.file(never_larger ? "kept.pdf" : "plain.pdf");
    const Outcome outcome = compress(pdf, copy, never_larger);
    ASSERT_TRUE(outcome.result.success) << outcome.result.error.value_or("");
    EXPECT_FALSE(outcome.result.kept_original);

    EXPECT_EQ(testing::qpdf_problems(copy), "");
    ASSERT_EQ(testing::pdf_page_count(copy), 3);
    for (int page = 0; page < 2; ++page) {
      SCOPED_TRACE(page);
      const std::vector<testing::PdfImageInfo> in = testing::pdf_page_images(pdf, page);
      const std::vector<testing::PdfImageInfo> out = testing::pdf_page_images(copy, page);
      ASSERT_EQ(in.size(), 1u);
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].filter, "CCITTFaxDecode");
      // Compares the streams still encoded. Each file is asked by its own object number, as the
      // copy may number its objects differently.
      EXPECT_EQ(testing::pdf_raw_stream(copy, out[0].num), testing::pdf_raw_stream(pdf, in[0].num));
      // Equal bytes are not enough: K tells the decoder the coding scheme, Columns the row width
      // and BlackIs1 which bit value is black. A change in one of them would show the same stream
      // differently.
      for (const char* key : {"K", "Columns", "BlackIs1"}) {
        const auto parameter = [&](const std::string& file, int num) {
          return testing::command_output("mutool show '" + file + "' " + std::to_string(num) +
                                         "/DecodeParms/" + key);
        };
        EXPECT_EQ(parameter(copy, out[0].num), parameter(pdf, in[0].num)) << key;
      }
      const vips::VImage original = testing::render_page(pdf, page, 100);
      const vips::VImage rendered = testing::render_page(copy, page, 100);
      // A largest absolute difference of zero means that every pixel is equal. libvips subtracts
      // unsigned bytes into a signed format, so darker and lighter pixels both count.
      EXPECT_EQ((original - rendered).abs().max(), 0.0);
    }
    const std::vector<testing::PdfImageInfo> photo = testing::pdf_page_images(copy, 2);
    ASSERT_EQ(photo.size(), 1u);
    // The photo was 2000 pixels wide, so this shows that it was scaled down while the scans beside
    // it kept their size.
    EXPECT_EQ(photo[0].width, 1280);
    // The photo is coded again with loss, so its page is held to a likeness in decibels and not to
    // equality.
    EXPECT_GT(testing::psnr(testing::render_page(pdf, 2), testing::render_page(copy, 2)), 30.0);
    EXPECT_THAT(outcome.lines,
                Contains("   Kept 2 bilevel image(s) bilevel and at their own size"));
  }
}

}  // namespace
}  // namespace trelvo
