/*
 * Checks how the engine rewrites an Office package: which entries it copies untouched, which
 * pictures it re-encodes, what it logs and how it fails. A test describes its entries as ZipItem
 * values, writes them to an archive in its own temporary folder, runs the engine and reads the
 * copy back as ZipItemRead values to compare with the input. Damage and header forms that the
 * fixture does not write by itself are patched into the archive's bytes afterwards. Tests that
 * call compress_office see its exceptions, while those that call compress_single_file get a result
 * with an error text. Further tests drive the stored-package copy and the ZIP writer directly, and
 * the last one compares runs on several threads with a run on one.
 */
#include "office/route.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "office/stored_package.h"
#include "office/zip_archive.h"
#include "picture/private_segments.h"
#include "platform/file_io.h"
#include "platform/size_text.h"
#include "tests/engine/office_zip_fixture.h"
#include "tests/engine/route_fixture.h"
#include "tests/support/colour_profiles.h"
#include "tests/support/fixtures.h"
#include "tests/support/judges.h"
#include "tests/support/single_file.h"
#include "tests/support/tools.h"
#include "trelvo/engine/compress.h"
#include "trelvo/engine/paths.h"

namespace trelvo {
namespace {

using testing::DEFLATED;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::HeaderField;
using ::testing::IsEmpty;
using testing::jpeg_bytes;
using testing::png_bytes;
using testing::STORED;
using testing::TempDir;
using testing::ZipItem;
using testing::ZipItemRead;

// The callback holds a pointer to this object, which must therefore stay in place until the run is
// over. It takes no lock, so it relies on lines arriving one at a time.
struct LogLines {
  std::vector<std::string> lines;
  LogCallback log() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

std::vector<std::string> names_of(const std::vector<ZipItemRead>& items) {
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item.name);
  return names;
}

std::vector<std::string> names_of(const std::vector<ZipItem>& items) {
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item.name);
  return names;
}

// Builds the exact line expected for one picture. The percentage comes from the engine's own
// percent_reduced, so a match proves the wording, the rounding to one decimal and the two sizes
// compared, and a picture that grew gives a negative number.
std::string picture_line(const std::string& base, std::size_t before, std::size_t after) {
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.1f", percent_reduced(before, after));
  return "    -> " + base + ": reduced " + percent + "%";
}

// Builds one block of a ZIP extra field: a two-byte id and a two-byte payload length, both with
// the low byte first, then the payload. extra_block(0xCAFE, "loca") gives FE CA 04 00 and the four
// letters, 8 bytes in all. The length field limits the payload to 65535 bytes.
std::string extra_block(std::uint16_t id, const std::string& payload) {
  std::string block;
  block.push_back(static_cast<char>(id & 0xFF));
  block.push_back(static_cast<char>(id >> 8));
  block.push_back(static_cast<char>(payload.size() & 0xFF));
  block.push_back(static_cast<char>(payload.size() >> 8));
  return block + payload;
}

// Everything of an entry's records that a copy keeps, its data aside.
void expect_same_record(const ZipItemRead& out, const ZipItemRead& in) {
  // Both sides were read from archives, so values that the fixture's writer filled in are compared
  // too. Sizes and CRC-32 are left out because a re-encoded picture changes them, but the method
  // must stay: a stored picture is stored again, a deflated one deflated.
  EXPECT_EQ(out.method, in.method);
  EXPECT_EQ(out.dos_time, in.dos_time);
  EXPECT_EQ(out.comment, in.comment);
  EXPECT_EQ(out.local_extra, in.local_extra);
  EXPECT_EQ(out.central_extra, in.central_extra);
  EXPECT_EQ(out.flags, in.flags);
  EXPECT_EQ(out.version_made_by, in.version_made_by);
  EXPECT_EQ(out.external_attributes, in.external_attributes);
}

ZipItem item(std::string name, std::string data, std::uint16_t method = DEFLATED) {
  ZipItem result;
  result.name = std::move(name);
  result.data = std::move(data);
  result.method = method;
  return result;
}

const char* const CONTENT_TYPES =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="png" ContentType="image/png"/></Types>)";

TEST(OfficeMedia, CopiesEveryEntryUnderItsOwnHeaderAndReencodesOnlyTheMediaPictures) {
  TempDir dir;
  // The accents and the dash in the name take both paths through the UTF-8 handling. The folder
  // listing at the end expects exactly these two names.
  const std::string input = dir.file("Báo cáo – Q2.docx");
  const std::string output = dir.file("Báo cáo – Q2_compressed.docx");

  ZipItem document = item("word/document.xml", std::string(5000, 'w') + "<w:document/>");
  document.comment = "main part";
  // The local and the central header get different blocks, so a copy that took one header's extra
  // field for both would be noticed.
  document.local_extra = extra_block(0xCAFE, "loca") + extra_block(0x5455, "\x03\x10\x20\x30\x40");
  document.central_extra = extra_block(0xBEEF, "central");
  document.dos_time = 0x4A3B5C6D;
  // A folder entry inside the media folder has no data and no picture extension. It must be copied
  // with its attributes and not be counted as a picture.
  ZipItem folder = item("word/media/", "", STORED);
  folder.external_attributes = 0x41ED0010;
  ZipItem utf8_name = item("word/media/ảnh.png", png_bytes(64, 48, 3));
  // Bit 11 of the flags says that the name is UTF-8. If the copy lost it, a reader could take the
  // name for another character set.
  utf8_name.flags = 0x0800;
  utf8_name.version_made_by = 0x003F;  // MS-DOS, ZIP 6.3

  // Five of these are media pictures, in upper or lower case, in a subfolder, stored or deflated.
  // The others each miss a condition: GIF, EMF, SVG and .jpe are not among the extensions handled,
  // Word/Media differs in letter case from the media folder, and the thumbnail lies elsewhere. The
  // name with ../../ would leave the folder if entries were extracted under their names.
  const std::vector<ZipItem> items = {
      item("[Content_Types].xml", CONTENT_TYPES),
      item("_rels/.rels", "<Relationships/>", STORED),
      document,
      folder,
      item("word/media/image1.PNG", png_bytes(1400, 875, 3)),
      item("word/media/photo.jpeg", jpeg_bytes(1600, 1200)),
      item("word/media/sub/a.png", png_bytes(300, 200, 4)),
      item("word/media/anim.gif", "GIF89a\x01\x00\x01\x00 not decoded"),
      item("word/media/image3.emf", std::string(3000, '\x01')),
      item("word/media/logo.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>"),
      item("word/media/old.jpe", jpeg_bytes(40, 30)),
      item("Word/Media/image1.png", png_bytes(1500, 20, 3)),
      item("docProps/thumbnail.jpeg", jpeg_bytes(1400, 900)),
      item("word/media/stored.png", png_bytes(1300, 100, 3), STORED),
      item("../../outside.xml", "<a/>"),
      utf8_name,
  };
  testing::write_zip(input, items);

  LogLines run;
  compress_office({input, output, testing::settings_of(60, 1280), run.log()});

  const std::vector<ZipItemRead> in = testing::read_zip(input);
  const std::vector<ZipItemRead> out = testing::read_zip(output);
  ASSERT_THAT(names_of(out), ElementsAreArray(names_of(items)));

  const std::vector<std::string> media = {"word/media/image1.PNG", "word/media/photo.jpeg",
                                          "word/media/sub/a.png", "word/media/stored.png",
                                          "word/media/ảnh.png"};
  std::vector<std::string> expected_lines = {"   Found 5 image(s), optimizing..."};
  // The expected lines are gathered while walking the copy in package order, so the comparison
  // after the loop also fixes the order of the log: one line for each media picture, in the order
  // of the entries, after the line with the count.
  for (std::size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(out[i].name);
    expect_same_record(out[i], in[i]);
    const bool is_media = std::find(media.begin(), media.end(), out[i].name) != media.end();
    if (!is_media) {
      EXPECT_EQ(out[i].data, in[i].data);
      continue;
    }
    EXPECT_NE(out[i].data, in[i].data);
    const std::string base = out[i].name.substr(out[i].name.rfind('/') + 1);
    expected_lines.push_back(picture_line(base, in[i].data.size(), out[i].data.size()));
  }
  EXPECT_THAT(run.lines, ElementsAreArray(expected_lines));

  // The limit of 1280 applies to the longer side and the other follows in proportion: 1400 by 875
  // becomes 1280 by 800, and 1600 by 1200 becomes 1280 by 960. The 300 by 200 picture is below the
  // limit and is not enlarged. For 1300 by 100 the height comes to 98.46 and is rounded to 98.
  auto info = testing::encoded_picture_facts(out[4].data);
  EXPECT_EQ(info.format, "PNG");
  EXPECT_EQ(info.width, 1280);
  EXPECT_EQ(info.height, 800);
  EXPECT_EQ(info.mode, "P");
  info = testing::encoded_picture_facts(out[5].data);
  EXPECT_EQ(info.format, "JPEG");
  EXPECT_EQ(info.width, 1280);
  EXPECT_EQ(info.height, 960);
  info = testing::encoded_picture_facts(out[6].data);
  EXPECT_EQ(info.width, 300);
  EXPECT_EQ(info.height, 200);
  EXPECT_EQ(info.bands, 4);
  EXPECT_EQ(info.mode, "P");
  info = testing::encoded_picture_facts(out[13].data);
  EXPECT_EQ(info.width, 1280);
  EXPECT_EQ(info.height, 98);

  // Nothing was extracted, and the temporary archive is gone.
  std::vector<std::string> files;
  // Listing the whole folder finds leftovers under any name. The check after it looks two levels
  // up, where the entry with ../../ in its name would have landed had it been extracted.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    files.push_back(utf8_of(entry.path().filename()));
  }
  std::sort(files.begin(), files.end());
  EXPECT_THAT(files, ElementsAre("Báo cáo – Q2.docx", "Báo cáo – Q2_compressed.docx"));
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path().parent_path() / "outside.xml"));
}

// What stands in for a copy that is not smaller when private metadata are to be gone: every entry
// as it was stored, its coded bytes and its header alike, but for the authors' fields and a
// picture's private segments, which are coded anew; data that are not whole are not copied.
TEST(StoredPackage, EntriesKeepTheirStoredDataButForWhatIsPrivate) {
  TempDir dir;
  const std::string input = dir.file("in.docx");
  const std::string output = dir.file("out.docx");
  std::string text;
  // The numbers vary from entry to entry, so that the text is repetitive but not trivial and its
  // coded bytes can depend on the compression level.
  for (int i = 0; i < 3000; ++i) text += "<w:t>Entry " + std::to_string(i * 7 % 1009) + "</w:t>";
  ZipItem document = item("word/document.xml", text);
  document.level = 9;  // which the writer's own coding would not give back
  document.comment = "main part";
  document.local_extra = extra_block(0xCAFE, "loca");
  document.central_extra = extra_block(0xBEEF, "central");
  const std::string jpeg = jpeg_bytes(64, 48);
  // Puts a comment segment right after the JPEG's two-byte start marker. Its length field, 00 07
  // with the high byte first, counts itself and the five letters of "Jane!". The zero byte is made
  // as a string of its own because a NUL inside the literal would end it.
  const std::string commented =
      jpeg.substr(0, 2) + "\xFF\xFE" + std::string(1, '\0') + "\x07Jane!" + jpeg.substr(2);
  const std::vector<ZipItem> items = {
      item("[Content_Types].xml", CONTENT_TYPES),
      document,
      item("docProps/core.xml", "<cp:p><dc:title>T</dc:title><dc:creator>Jane</dc:creator></cp:p>"),
      item("docProps/app.xml", "<Properties><Application>W</Application></Properties>"),
      item("word/media/photo.jpg", commented),
      item("word/media/plain.png", png_bytes(32, 24, 3), STORED),
  };
  testing::write_zip(input, items);
  write_stored_package(input, output, testing::kind_of(".docx"));

  const std::vector<ZipItemRead> in = testing::read_zip(input);
  const std::vector<ZipItemRead> out = testing::read_zip(output);
  ASSERT_THAT(names_of(out), ElementsAreArray(names_of(items)));
  const std::string in_bytes = testing::read_bytes(input);
  const std::string out_bytes = testing::read_bytes(output);
  for (std::size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(out[i].name);
    expect_same_record(out[i], in[i]);
    if (out[i].name == "docProps/core.xml") {
      EXPECT_EQ(out[i].data, "<cp:p><dc:title>T</dc:title></cp:p>");
    } else if (out[i].name == "docProps/app.xml") {
      EXPECT_EQ(out[i].data, "<Properties></Properties>");  // the creating program goes
    } else if (out[i].name == "word/media/photo.jpg") {
      // If the function found nothing to take out, the fallback would make the expected bytes the
      // commented picture itself. The check for the name after it rules that out.
      EXPECT_EQ(out[i].data, without_private_segments(commented).value_or(commented));
      EXPECT_EQ(out[i].data.find("Jane"), std::string::npos);
    } else {
      // Cuts an entry's coded bytes out of the archive as they lie there. Comparing the unpacked
      // data would not do, since the same text coded again at another level unpacks to the same
      // data.
      const auto coded = [&](const std::string& zip, const ZipItemRead& entry) {
        return zip.substr(testing::locate_entry(zip, entry.name).data, entry.compressed_size);
      };
      EXPECT_EQ(coded(out_bytes, out[i]), coded(in_bytes, in[i]));
    }
  }
  // Only the authors' fields, the program's name and the picture's comment are gone and everything
  // else is as it was, so the copy has to be smaller than its input.
  EXPECT_LT(out_bytes.size(), in_bytes.size());

  std::string damaged = in_bytes;
  // The document is an entry whose coded bytes are passed on as they are, which could be done
  // without unpacking them. The wrong CRC-32 shows that they are checked all the same.
  testing::patch_both_headers(damaged, "word/document.xml", HeaderField::kCrc, 0x12345678);
  testing::write_bytes(input, damaged);
  try {
    write_stored_package(input, output, testing::kind_of(".docx"));
    ADD_FAILURE() << "a package whose data do not match their CRC-32 was copied";
  } catch (const ZipError& e) {
    EXPECT_THAT(e.what(), HasSubstr("CRC-32 mismatch"));
  }
}

// A copied Zip64 block would stand beside the one the writer adds, and a copied data-descriptor
// flag would promise a descriptor that the writer never writes.
TEST(OfficeMedia, HeaderPartsThatDescribeTheOldCodingAreNotCopied) {
  TempDir dir;
  const std::string input = dir.file("in.docx");
  const std::string output = dir.file("in_compressed.docx");
  // The Zip64 block comes first in the local extra field and last in the central one, so it has to
  // be found by its id. The block beside it must survive in both places.
  const std::string stale = extra_block(0x0001, std::string(16, '\0'));
  const std::string kept = extra_block(0xCAFE, "kept");
  ZipItem entry = item("word/document.xml", "<w:document/>");
  entry.local_extra = stale + kept;
  entry.central_extra = kept + stale;
  testing::write_zip(input, {entry});
  std::string zip = testing::read_bytes(input);
  // 0x0808 is bit 3, which announces a data descriptor, together with bit 11 for a UTF-8 name. The
  // first must be dropped and the second kept, which leaves 0x0800. The flags are patched in
  // afterwards because no descriptor is written to go with them.
  testing::patch_both_headers(zip, entry.name, HeaderField::kFlags, 0x0808);
  testing::write_bytes(input, zip);

  LogLines run;
  compress_office({input, output, testing::settings_of(60, 0), run.log()});
  const auto out = testing::read_zip(output);
  EXPECT_EQ(out[0].local_extra, kept);
  EXPECT_EQ(out[0].central_extra, kept);
  EXPECT_EQ(out[0].flags, 0x0800);
  EXPECT_EQ(out[0].data, "<w:document/>");
  const std::string written = testing::read_bytes(output);
  // In a local header the flags start at offset 6, after the signature and the version, with the
  // low byte first. Bit 3 lies in that first byte, while the UTF-8 bit lies in the next, so the
  // byte at 6 has to be zero.
  EXPECT_EQ(written[testing::locate_entry(written, entry.name).local_header + 6], '\0')
      << "no data-descriptor flag in the local header";
}

TEST(OfficeMedia, PictureKindComesFromTheNameAndTheDecoderFromTheContent) {
  TempDir dir;
  const std::string input = dir.file("deck.pptx");
  const std::string output = dir.file("deck_compressed.pptx");
  // Each entry holds the other one's format. The PNG has three bands, because a PNG with alpha
  // under a JPEG name is refused, as a case of the failure test below shows.
  testing::write_zip(input, {item("ppt/media/image1.png", jpeg_bytes(400, 300)),
                             item("ppt/media/image2.JPG", png_bytes(400, 300, 3))});
  LogLines run;
  compress_office({input, output, testing::settings_of(50, 0), run.log()});

  const auto out = testing::read_zip(output);
  EXPECT_EQ(testing::encoded_picture_facts(out[0].data).format, "PNG");
  EXPECT_EQ(testing::encoded_picture_facts(out[1].data).format, "JPEG");
}

TEST(OfficeMedia, PngPaletteRuleMeasuresTheEntrysUncompressedLength) {
  // With no limit on the sides the palette depends on the length, and the bound is strict: 307200
  // bytes, which is 300 KiB, keeps full colour and one byte more gets a palette. With a limit set,
  // even a small PNG gets one. A png_size of 0 leaves the picture at its natural length.
  struct Case {
    std::size_t png_size;
    int max_size;
    bool palette;
  };
  // The entries are deflated well below 300 KiB, so only their uncompressed length can decide.
  for (const Case c : {Case{307200, 0, false}, Case{307201, 0, true}, Case{0, 1280, true}}) {
    SCOPED_TRACE(std::to_string(c.png_size) + " bytes, limit " + std::to_string(c.max_size));
    TempDir dir;
    const std::string input = dir.file("book.xlsx");
    const std::string output = dir.file("book_compressed.xlsx");
    const std::string png = png_bytes(120, 90, 3, c.png_size);
    testing::write_zip(input, {item("xl/media/image1.png", png)});
    LogLines run;
    compress_office({input, output, testing::settings_of(60, c.max_size), run.log()});

    const std::string before = dir.file("before.png");
    const std::string after = dir.file("after.png");
    testing::write_bytes(before, png);
    testing::write_bytes(after, testing::read_zip(output)[0].data);
    EXPECT_EQ(testing::picture_facts(after).mode == "P", c.palette);
    if (!c.palette) {
      EXPECT_EQ(testing::visible_samples_apart(before, after), 0.0)
          << "re-encoding without a palette is lossless";
    }
  }
}

// The media pictures go through the same encoders as the direct images; a profiled PNG under
// the palette rule, a profiled JPEG and a grey-profiled PNG keep their profiles and their looks.
TEST(OfficeMedia, ProfiledPicturesKeepTheirProfilesAndTheirColours) {
  TempDir dir;
  const testing::ColourProfiles icc(dir);
  const std::string photo = dir.file("photo.png");
  testing::write_photo(photo, 400);
  const struct {
    const char* name;
    const char* mode;
    std::string profile;
  } rows[] = {
      {"p3.png", "RGB", icc.display_p3},
      {"p3.jpeg", "RGB", icc.display_p3},
      {"grey.png", "L", icc.linear_grey},
  };
  std::vector<ZipItem> items;
  for (const auto& row : rows) {
    const std::string path = dir.file(row.name);
    testing::write_with_profile(photo, row.mode, row.profile, path);
    items.push_back(item(std::string("ppt/media/") + row.name, testing::read_bytes(path)));
  }
  const std::string input = dir.file("deck.pptx");
  const std::string output = dir.file("deck_compressed.pptx");
  testing::write_zip(input, items);
  LogLines run;
  // The limit puts both PNGs under the palette rule whatever their length, as the test above
  // shows, so the profile has to survive the change to a palette too.
  compress_office({input, output, testing::settings_of(60, 1280), run.log()});

  const std::vector<ZipItemRead> out = testing::read_zip(output);
  ASSERT_EQ(out.size(), std::size(rows));
  for (std::size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const std::string copy = dir.file(std::string("copy_") + rows[i].name);
    testing::write_bytes(copy, out[i].data);
    // The profile must come back byte for byte. The comparison sits inside EXPECT_TRUE so that a
    // failure does not print binary data.
    EXPECT_TRUE(testing::embedded_profile(copy) == testing::read_bytes(rows[i].profile));
    for (double channel : testing::seen_difference(dir.file(rows[i].name), copy)) {
      EXPECT_LT(channel, 6.0);
    }
  }
}

TEST(OfficeMedia, APictureThatGrowsIsStoredAnywayWithANegativePercent) {
  TempDir dir;
  const std::string input = dir.file("a.docx");
  const std::string output = dir.file("a_compressed.docx");
  const std::string small = jpeg_bytes(256, 256, 20);
  testing::write_zip(input, {item("word/media/tiny.jpg", small)});
  LogLines run;
  compress_office({input, output, testing::settings_of(90, 0), run.log()});

  const std::string written = testing::read_zip(output)[0].data;
  // The input is coded at quality 20 and written again at 90. If the result were not larger, the
  // negative percentage below would not be exercised, so the test stops here.
  ASSERT_GT(written.size(), small.size());
  EXPECT_THAT(run.lines, ElementsAre("   Found 1 image(s), optimizing...",
                                     picture_line("tiny.jpg", small.size(), written.size())));
  EXPECT_THAT(run.lines[1], HasSubstr("reduced -"));
}

TEST(OfficeMedia, PackageWithoutMediaIsCopiedSilentlyAndReplacesAnEarlierOutput) {
  TempDir dir;
  const std::string input = dir.file("text.xlsx");
  const std::string output = dir.file("text_compressed.xlsx");
  // The one picture lies in Word's media folder, which is not the media folder of a workbook. The
  // package therefore counts as having no pictures, and not even the line with the count is
  // logged.
  const std::vector<ZipItem> items = {item("[Content_Types].xml", CONTENT_TYPES),
                                      item("xl/workbook.xml", "<workbook/>"),
                                      item("xl/worksheets/sheet1.xml", std::string(20000, 'c')),
                                      item("word/media/image1.png", png_bytes(50, 50, 3))};
  testing::write_zip(input, items);
  testing::write_bytes(output, "an earlier output");

  LogLines run;
  compress_office({input, output, testing::settings_of(60, 1280), run.log()});

  EXPECT_THAT(run.lines, IsEmpty());
  const auto in = testing::read_zip(input);
  const auto out = testing::read_zip(output);
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i].data, in[i].data) << in[i].name;
  EXPECT_FALSE(file_exists(output + ".tmp"));
}

// A package with a plain entry and two media pictures, as bytes, for damaging.
std::string base_package(const TempDir& dir) {
  // The failure cases rely on these sizes: the document is 4000 letters and the 9 characters of
  // <w:body/>, 4009 bytes in all, a number that one expected message quotes.
  const std::string path = dir.file("base.zip");
  testing::write_zip(path, {item("word/document.xml", std::string(4000, 'd') + "<w:body/>"),
                            item("word/media/image1.png", png_bytes(80, 60, 3)),
                            item("word/media/image2.jpg", jpeg_bytes(80, 60))});
  return testing::read_bytes(path);
}

// Writes a number over existing bytes, low byte first: 0xFFFE in two bytes becomes FE FF. It does
// not lengthen the string, so at + width must lie within it.
void put_le(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// An OLE compound file laid out as Office lays one out, with 512-byte sectors: the FAT in sector
// 0, the directory over sectors 1 and 2 (chained through the FAT, so that the last names are
// found only by following it), one data sector. Office stores a package that has a password
// this way, with the streams EncryptionInfo and EncryptedPackage.
std::string compound_file(const std::vector<std::u16string>& names) {
  constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE;
  constexpr std::uint32_t FREE = 0xFFFFFFFF;
  // A header of 512 bytes and four sectors. Sector n starts at byte 512 * (n + 1), so the FAT lies
  // at 512, the directory at 1024 and 1536, and the data at 2048.
  std::string file(512 * 5, '\0');
  file.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  put_le(file, 0x18, 0x003E, 2);
  put_le(file, 0x1A, 3, 2);
  put_le(file, 0x1C, 0xFFFE, 2);
  // Sector sizes are given as powers of two: 9 stands for 512 bytes and the 6 after it for 64-byte
  // mini sectors. A reader computes its offsets from these, so they must agree with the layout
  // above.
  put_le(file, 0x1E, 9, 2);
  put_le(file, 0x20, 6, 2);
  put_le(file, 0x2C, 1, 4);  // one FAT sector
  put_le(file, 0x30, 1, 4);  // the directory starts in sector 1
  put_le(file, 0x38, 4096, 4);
  put_le(file, 0x3C, END_OF_CHAIN, 4);
  put_le(file, 0x44, END_OF_CHAIN, 4);
  // The header ends with the list of FAT sectors, 109 numbers from 0x4C to byte 512. Sector 0 is
  // the first and the rest are marked as free.
  for (std::size_t i = 0; i < 109; ++i) put_le(file, 0x4C + 4 * i, i == 0 ? 0 : FREE, 4);
  const std::size_t fat = 512;
  for (std::size_t i = 0; i < 128; ++i) put_le(file, fat + 4 * i, FREE, 4);
  put_le(file, fat, 0xFFFFFFFD, 4);  // sector 0 holds the FAT
  // The FAT gives for each sector the one that follows it: 1 leads to 2, where the directory ends,
  // and sector 3 is a chain of its own. Without the step from 1 to 2 a reader would stop after
  // four names.
  put_le(file, fat + 4, 2, 4);
  put_le(file, fat + 8, END_OF_CHAIN, 4);
  put_le(file, fat + 12, END_OF_CHAIN, 4);
  // A directory entry takes 128 bytes, so a sector holds four and both sectors eight; further
  // names are dropped. The fifth name, at index 4, is the first in sector 2.
  for (std::size_t i = 0; i < names.size() && i < 8; ++i) {
    const std::size_t entry = 1024 + 128 * i;
    for (std::size_t c = 0; c < names[i].size(); ++c) put_le(file, entry + 2 * c, names[i][c], 2);
    // The name's length is given in bytes and includes the terminating zero: "Root Entry" has 10
    // characters, so the field holds 22.
    put_le(file, entry + 64, 2 * (names[i].size() + 1), 2);
    file[entry + 66] = i == 0 ? 5 : 2;  // root storage, then streams
    // Siblings are left empty and the root links to entry 1 alone, so the other names cannot be
    // reached through the tree. They are found by reading the directory's entries one after
    // another.
    put_le(file, entry + 68, FREE, 4);
    put_le(file, entry + 72, FREE, 4);
    put_le(file, entry + 76, i == 0 ? 1 : FREE, 4);
    put_le(file, entry + 116, i == 0 ? END_OF_CHAIN : 3, 4);
    put_le(file, entry + 120, i == 0 ? 0 : 64, 8);
  }
  return file;
}

// The function returns the package's bytes, and the test that runs it writes them to its input
// file. The folder is passed in so that an archive can first be built on disk and then patched.
struct FailureCase {
  const char* label;
  std::function<std::string(const TempDir&)> package;
  const char* message;  // a part of the error text
};

TEST(OfficeMedia, BadInputFailsClearlyLeavesNoTemporaryArchiveAndKeepsTheEarlierOutput) {
  using testing::patch_both_headers;
  const std::vector<FailureCase> cases = {
      {"not a ZIP archive", [](const TempDir&) { return std::string("plain text, not a package"); },
       "is not a ZIP archive"},
      {"package with a password",
       [](const TempDir&) {
         // EncryptedPackage is the fifth entry and so lies in the directory's second sector. The
         // answer depends on following the FAT there.
         return compound_file({u"Root Entry", u"\x0006DataSpaces", u"Version", u"EncryptionInfo",
                               u"EncryptedPackage"});
       },
       "in.docx' is password-protected: remove the password in its Office program"},
      {"compound file without an encrypted package",
       [](const TempDir&) {
         return compound_file({u"Root Entry", u"WordDocument", u"1Table"});
       },
       "in.docx' is a binary Office document (an OLE compound file), not an Office Open XML "
       "package"},
      {"compound file whose directory chain runs off the file",
       [](const TempDir&) {
         // Three blocks of 512 bytes leave the header, the FAT and the directory's first sector.
         // The chain still leads to sector 2, which would start at the very end of the file, so
         // the name EncryptedPackage is cut off and the answer is the general one for a compound
         // file.
         return compound_file({u"Root Entry", u"A", u"B", u"C", u"EncryptedPackage"})
             .substr(0, 512 * 3);
       },
       "is a binary Office document"},
      {"truncated archive",
       [](const TempDir& dir) {
         // A ZIP archive is found through the end record in its last bytes. Half of the file has
         // lost it, so the text is the one for a file that is no archive at all.
         const std::string zip = base_package(dir);
         return zip.substr(0, zip.size() / 2);
       },
       "is not a ZIP archive"},
      {"CRC-32 mismatch in a plain entry",
       [](const TempDir& dir) {
         std::string zip = base_package(dir);
         patch_both_headers(zip, "word/document.xml", HeaderField::kCrc, 0x12345678);
         return zip;
       },
       "Entry 'word/document.xml' is damaged: CRC-32 mismatch"},
      {"CRC-32 mismatch in a picture",
       [](const TempDir& dir) {
         std::string zip = base_package(dir);
         patch_both_headers(zip, "word/media/image2.jpg", HeaderField::kCrc, 0x12345678);
         return zip;
       },
       "Entry 'word/media/image2.jpg' is damaged: CRC-32 mismatch"},
      {"damaged compressed data",
       [](const TempDir& dir) {
         std::string zip = base_package(dir);
         // The lowest three bits of a deflate stream's first byte give the block's type. 0xFF sets
         // the two type bits to 3, which is reserved, so decoding fails at once and does not get
         // as far as a wrong CRC-32.
         zip[testing::locate_entry(zip, "word/document.xml").data] = '\xFF';
         return zip;
       },
       "Entry 'word/document.xml' is damaged: invalid compressed data"},
      {"data shorter than its header says",
       [](const TempDir& dir) {
         std::string zip = base_package(dir);
         patch_both_headers(zip, "word/document.xml", HeaderField::kUncompressedSize, 5000);
         return zip;
       },
       "Entry 'word/document.xml' is damaged: its data ends after 4009 of 5000 bytes"},
      {"encrypted entry",
       [](const TempDir& dir) {
         std::string zip = base_package(dir);
         patch_both_headers(zip, "word/document.xml", HeaderField::kFlags, 0x0001);
         return zip;
       },
       "Entry 'word/document.xml' is encrypted"},
      {"unknown method",
       [](const TempDir& dir) {
         std::string zip = base_package(dir);
         patch_both_headers(zip, "word/document.xml", HeaderField::kMethod, 14);
         return zip;
       },
       "Entry 'word/document.xml' uses compression method 14"},
      {"picture claiming an absurd size",
       [](const TempDir& dir) {
         std::string zip = base_package(dir);
         // The header claims 600 MiB for a picture of a few bytes. The claim alone must be enough
         // to refuse it: reading first would end in the message about data that are too short.
         patch_both_headers(zip, "word/media/image1.png", HeaderField::kUncompressedSize,
                            600u << 20);
         return zip;
       },
       "Picture 'word/media/image1.png' is too large"},
      {"undecodable picture among good ones",
       [](const TempDir& dir) {
         const std::string path = dir.file("bad.zip");
         testing::write_zip(path, {item("word/media/image1.png", png_bytes(80, 60, 3)),
                                   item("word/media/image2.png", "not a picture at all"),
                                   item("word/media/image3.png", png_bytes(80, 60, 3))});
         return testing::read_bytes(path);
       },
       "Picture 'word/media/image2.png' cannot be re-encoded: "},
      {"picture whose name holds a NUL byte",
       [](const TempDir& dir) {
         const std::string path = dir.file("nul.zip");
         testing::write_zip(path, {item("word/media/imageN1.png", png_bytes(80, 60, 3))});
         std::string zip = testing::read_bytes(path);
         // The NUL is put in after writing, with a letter of the same length as a placeholder, so
         // no offset moves. The loop replaces the name in the local and in the central header and
         // ends when none is left. The message is expected to show the byte as \x00, followed by
         // the 1 of the name.
         for (std::size_t at; (at = zip.find("imageN1")) != std::string::npos;) zip[at + 5] = '\0';
         return zip;
       },
       "'word/media/image\\x001.png' to "},
      {".jpg entry holding a PNG with alpha",
       [](const TempDir& dir) {
         const std::string path = dir.file("alpha.zip");
         testing::write_zip(path, {item("word/media/image1.jpg", png_bytes(80, 60, 4))});
         return testing::read_bytes(path);
       },
       "Picture 'word/media/image1.jpg' cannot be re-encoded: cannot write mode RGBA as JPEG"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string input = dir.file("in.docx");
    const std::string output = dir.file("in_compressed.docx");
    testing::write_bytes(input, c.package(dir));
    // An output from before stands in the way of each case. It must still be there after the
    // failure, so the new package may not be written over it directly.
    testing::write_bytes(output, "the earlier output");

    const CompressionResult r = compress_single_file(input, 60, 1280);
    EXPECT_FALSE(r.success);
    EXPECT_THAT(r.error.value_or(""), HasSubstr(c.message));
    EXPECT_NE(r.error.value_or(""), "");
    EXPECT_THAT(testing::temporary_files_in(dir.path()), IsEmpty());
    EXPECT_EQ(testing::read_bytes(output), "the earlier output");
  }
}

// A picture longer than the first bytes read for its header is read whole by the job that
// re-encodes it; its damage is still the entry's, at its turn, not a failed re-encoding.
TEST(OfficeMedia, APictureDamagedPastItsHeaderFailsAsADamagedEntry) {
  using testing::patch_both_headers;
  const auto package = [](const TempDir& dir) {
    const std::string path = dir.file("long.zip");
    // Only the middle picture is padded to 400000 bytes. The small ones before and after it are
    // sound, so the error has to come from the entry between them.
    testing::write_zip(path, {item("word/media/image1.png", png_bytes(80, 60, 3)),
                              item("word/media/image2.png", png_bytes(80, 60, 3, 400000)),
                              item("word/media/image3.png", png_bytes(80, 60, 3))});
    return testing::read_bytes(path);
  };
  const std::vector<FailureCase> cases = {
      {"CRC-32 mismatch",
       [&](const TempDir& dir) {
         std::string zip = package(dir);
         patch_both_headers(zip, "word/media/image2.png", HeaderField::kCrc, 0x12345678);
         return zip;
       },
       "CRC-32 mismatch"},
      {"data shorter than its header says",
       [&](const TempDir& dir) {
         std::string zip = package(dir);
         patch_both_headers(zip, "word/media/image2.png", HeaderField::kUncompressedSize, 401000);
         return zip;
       },
       "its data ends after 400000 of 401000 bytes"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string input = dir.file("in.docx");
    testing::write_bytes(input, c.package(dir));
    const CompressionResult r = compress_single_file(input, 60, 1280);
    EXPECT_FALSE(r.success);
    // The whole message is compared, not a part of it, so a text that reports the damage as a
    // failed re-encoding does not pass.
    EXPECT_EQ(r.error.value_or(""),
              "Entry 'word/media/image2.png' is damaged: " + std::string(c.message));
    EXPECT_THAT(testing::temporary_files_in(dir.path()), IsEmpty());
    EXPECT_FALSE(file_exists(dir.file("in_compressed.docx")));
  }
}

TEST(OfficeMedia, AWriteFailureNamesTheOutputNotItsTemporaryArchive) {
  TempDir dir;
  const std::string shown = dir.file("in_compressed.docx");
  // The writer is given the path it writes to and the path its messages name. On Linux /dev/full
  // accepts being opened and fails each write for lack of space, which gives a real write error
  // without filling a disk.
  ZipWriter writer("/dev/full", shown);
  ZipEntryHeader header;
  header.name = "word/document.xml";
  header.method = ZIP_STORED;
  // A full mebibyte of data is meant to get past any buffering. The error may come from write,
  // end_entry or close, so all of them are inside the try block.
  const std::string data(1 << 20, 'x');
  try {
    writer.begin_entry(header, data.size());
    writer.write(data);
    writer.end_entry();
    writer.close();
    ADD_FAILURE() << "writing to a full device succeeded";
  } catch (const ZipError& e) {
    EXPECT_THAT(e.what(), HasSubstr("'" + shown + "': No space left on device"));
  }
}

TEST(OfficeMedia, AFailedRenameRemovesTheFinishedTemporaryArchive) {
  TempDir dir;
  const std::string input = dir.file("in.docx");
  const std::string output = dir.file("in_compressed.docx");
  testing::write_zip(input, {item("word/document.xml", "<w:document/>")});
  // A file cannot be renamed over a directory that is not empty. The run therefore gets through
  // all of its work and fails at the last step, when the temporary archive is complete.
  std::filesystem::create_directories(fs_path(output) / "occupied");

  EXPECT_FALSE(compress_single_file(input, 60, 0).success);
  EXPECT_THAT(testing::temporary_files_in(dir.path()), IsEmpty());
  EXPECT_TRUE(std::filesystem::is_directory(fs_path(output) / "occupied"));
}

TEST(OfficeMedia, CompressSingleFileChoosesTheMediaFolderByExtension) {
  struct Case {
    const char* file;
    const char* media;
    const char* other_media;
  };
  for (const Case c : {Case{"Report.DOCX", "word/media/a.png", "ppt/media/b.png"},
                       Case{"Deck.pptx", "ppt/media/a.png", "xl/media/b.png"},
                       Case{"Book.xlsx", "xl/media/a.png", "word/media/b.png"}}) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    const std::string input = dir.file(c.file);
    // Both entries hold the same picture, so the folder alone decides. The second one lies in the
    // media folder of another program and must come out unchanged.
    testing::write_zip(
        input, {item(c.media, png_bytes(64, 64, 3)), item(c.other_media, png_bytes(64, 64, 3))});
    LogLines run;
    const CompressionResult result = compress_single_file(input, 60, 1024, run.log());
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(result.output, output_path_for(input));
    EXPECT_EQ(result.new_size, file_size_of(*result.output));
    // The first of the three lines comes from compress_single_file, since the tests that call
    // compress_office directly see the log begin with the count.
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[0], "   Reading document structure...");
    EXPECT_EQ(run.lines[1], "   Found 1 image(s), optimizing...");
    EXPECT_THAT(run.lines[2], HasSubstr("    -> a.png: reduced "));
    const auto in = testing::read_zip(input);
    const auto out = testing::read_zip(*result.output);
    EXPECT_EQ(out[1].data, in[1].data);
  }
}

TEST(OfficeMedia, MoreEntriesThanASixteenBitCountRoundTrip) {
  TempDir dir;
  const std::string input = dir.file("many.xlsx");
  const std::string output = dir.file("many_compressed.xlsx");
  // minizip alone leaves the Zip64 end record out of an archive with this many entries, so the
  // input is written by the engine's writer; the check reads with minizip directly.
  std::vector<ZipItem> items;
  ZipWriter writer(input);
  // 70000 is more than the 65535 that the end record's 16-bit count can hold, so the number of
  // entries has to be given in the Zip64 record.
  for (int i = 0; i < 70000; ++i) {
    items.push_back(item("xl/parts/p" + std::to_string(i) + ".xml", std::to_string(i), STORED));
    ZipEntryHeader header;
    header.name = items.back().name;
    header.method = ZIP_STORED;
    writer.begin_entry(header, items.back().data.size());
    writer.write(items.back().data);
    writer.end_entry();
  }
  writer.close();

  LogLines run;
  compress_office({input, output, testing::settings_of(60, 0), run.log()});
  const auto out = testing::read_zip(output);
  ASSERT_EQ(out.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Asserting here stops at the first difference, where one shift in the order would otherwise
    // report tens of thousands of failures.
    ASSERT_EQ(out[i].name, items[i].name);
    ASSERT_EQ(out[i].data, items[i].data);
  }
}

std::string le64(std::uint64_t value) {
  std::string bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  return bytes;
}

// Reads four bytes, low byte first, starting with the highest: 10 27 00 00 gives 0x2710, which is
// 10000. The cast to unsigned char is needed because a signed char of 0x80 or more would spread
// its sign over the upper bits.
std::uint32_t le32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(OfficeMedia, Zip64PackagesRoundTrip) {
  {
    SCOPED_TRACE("small entries whose headers give their sizes in Zip64 blocks");
    TempDir dir;
    const std::string input = dir.file("zip64.docx");
    const std::string output = dir.file("zip64_compressed.docx");
    const std::string xml = "<w:document>" + std::string(4000, 'x') + "</w:document>";
    std::vector<ZipItem> items = {item("word/document.xml", xml),
                                  item("word/media/image1.png", png_bytes(100, 80, 3), STORED)};
    // As a streaming writer that cannot know the sizes ahead puts them: 32-bit placeholders in
    // both headers, the sizes themselves in Zip64 blocks.
    const std::string block = extra_block(0x0001, std::string(16, '\0'));
    // Space for two 64-bit sizes is reserved in both headers before writing. The patches below
    // then replace bytes by as many others, so every offset in the archive stays right.
    for (ZipItem& entry : items) entry.local_extra = entry.central_extra = block;
    testing::write_zip(input, items);
    std::string zip = testing::read_bytes(input);
    for (const ZipItem& entry : items) {
      const auto raw = testing::locate_entry(zip, entry.name);
      const std::string sizes = zip.substr(raw.central_header + 20, 8);  // compressed, plain
      // The headers give the compressed size first and the plain size after it, while a Zip64
      // block puts the plain size first. The two are therefore swapped here: offset 4 is read
      // before offset 0.
      const std::string zip64 = le64(le32_at(sizes, 4)) + le64(le32_at(sizes, 0));
      const std::size_t name = entry.name.size();
      zip.replace(raw.local_header + 18, 8, std::string(8, '\xFF'));
      // A local header has 30 fixed bytes and a central one 46. The name follows, then the extra
      // field, where four bytes of id and length come before the 16 bytes to fill.
      zip.replace(raw.local_header + 30 + name + 4, 16, zip64);
      zip.replace(raw.central_header + 20, 8, std::string(8, '\xFF'));
      zip.replace(raw.central_header + 46 + name + 4, 16, zip64);
    }
    testing::write_bytes(input, zip);

    LogLines run;
    compress_office({input, output, testing::settings_of(60, 0), run.log()});
    const std::vector<testing::ZipItemRead> copy = testing::read_zip(output);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[0].data, xml);
    EXPECT_EQ(testing::encoded_picture_facts(copy[1].data).width, 100);

    // A flipped byte of the stored data fails on the CRC-32, as minizip's own reading does.
    const auto raw = testing::locate_entry(zip, items[1].name);
    zip[raw.data + 100] = static_cast<char>(zip[raw.data + 100] ^ 0x55);
    testing::write_bytes(input, zip);
    EXPECT_THROW(compress_office({input, output, testing::settings_of(60, 0), run.log()}),
                 ZipError);
  }
  {
    SCOPED_TRACE("an entry over 4 GiB and a package over 4 GiB");
    TempDir dir;
    const std::string input = dir.file("huge.docx");
    const std::string output = dir.file("huge_compressed.docx");
    ZipItem deflated = item("word/embeddings/big.bin", "start");
    deflated.zeros = (9ull << 29);  // 4.5 GiB, deflated to a few MiB
    deflated.level = 1;
    ZipItem stored = item("word/embeddings/stored.bin", "stored", STORED);
    stored.zeros = (17ull << 28);  // 4.25 GiB on disk, so later offsets pass 4 GiB
    testing::write_zip(input,
                       {deflated, stored, item("word/media/image1.png", png_bytes(100, 80, 3)),
                        item("word/document.xml", "<w:document/>")});
    LogLines run;
    compress_office({input, output, testing::settings_of(60, 0), run.log()});

    // Judged by Python's zipfile, which reads Zip64 offsets that this build's minizip does not:
    // every entry's data checked against its CRC-32, then one line an entry of its name, size,
    // CRC-32, method and the number of Zip64 blocks in its local header.
    const auto entries = [&](const std::string& zip) {
      return testing::command_output(
          "/usr/bin/python3 -c 'import sys, zipfile, struct\n"
          "z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None\n"
          "f = open(sys.argv[1], \"rb\")\n"
          "for i in z.infolist():\n"
          "  f.seek(i.header_offset); h = f.read(30); n, e = struct.unpack(\"<HH\", h[26:30])\n"
          "  x = f.read(n + e)[n:]; blocks = 0\n"
          "  while len(x) >= 4:\n"
          "    k, m = struct.unpack(\"<HH\", x[:4]); blocks += k == 1; x = x[4 + m:]\n"
          "  print(i.filename, i.file_size, i.CRC, i.compress_type, blocks)' '" +
          zip + "'");
    };
    const auto lines = [](const std::string& text) {
      std::vector<std::string> out;
      std::istringstream stream(text);
      for (std::string line; std::getline(stream, line);) out.push_back(line);
      return out;
    };
    const std::vector<std::string> in = lines(entries(input));
    const std::vector<std::string> out = lines(entries(output));
    ASSERT_EQ(out.size(), 4u);
    ASSERT_EQ(in.size(), 4u);
    // The picture is re-encoded; the rest keep name, size, CRC-32 and method, and the input's
    // Zip64 block is not copied next to the one the writer adds.
    const auto fields = [](const std::string& line) { return line.substr(0, line.rfind(' ')); };
    const auto blocks = [](const std::string& line) { return line.substr(line.rfind(' ') + 1); };
    for (int i : {0, 1, 3}) EXPECT_EQ(fields(out[i]), fields(in[i]));
    EXPECT_EQ(blocks(out[0]), "1");
    EXPECT_EQ(blocks(out[1]), "1");
    // This entry starts beyond 4 GiB, but a local header holds no offset. Its own sizes are small,
    // so it needs no Zip64 block there.
    EXPECT_EQ(blocks(out[3]), "0");
    EXPECT_GT(file_size_of(output), 1ull << 32);
  }
}

// Three bytes become four digits of six bits each. For the single byte "M", 0x4D, the group is
// 0x4D0000 and its first two digits are 19 and 16, T and Q; both missing bytes become padding,
// which gives "TQ==". Empty input gives an empty string.
std::string base64(const std::string& bytes) {
  static const char* const DIGITS =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += DIGITS[group >> 18 & 63];
    out += DIGITS[group >> 12 & 63];
    out += i + 1 < bytes.size() ? DIGITS[group >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? DIGITS[group & 63] : '=';
  }
  return out;
}

TEST(OfficeMedia, ADocumentWrittenByLibreOfficeStillOpensInIt) {
  TRELVO_NEEDS(testing::have_program("soffice"), "LibreOffice (soffice) is not installed");
  TempDir dir;
  const std::string flat = dir.file("report.fodt");
  testing::write_bytes(
      flat, R"(<?xml version="1.0" encoding="UTF-8"?>)"
            R"(<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
            R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
            R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" )"
            R"(xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" )"
            R"(xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2" )"
            R"(office:mimetype="application/vnd.oasis.opendocument.text">)"
            R"(<office:body><office:text><text:p>Quarterly report</text:p><text:p>)"
            R"(<draw:frame draw:name="Photo" text:anchor-type="as-char" svg:width="12cm" )"
            R"(svg:height="9cm"><draw:image><office:binary-data>)" +
                base64(jpeg_bytes(2400, 1800, 92)) +
                R"(</office:binary-data></draw:image></draw:frame></text:p></office:text>)"
                R"(</office:body></office:document>)");
  const std::string docx = testing::libreoffice_convert(utf8_of(dir.path()), flat, "docx");

  LogLines run;
  const CompressionResult result = compress_single_file(docx, 60, 1024, run.log());
  ASSERT_TRUE(result.success) << result.error.value_or("");
  EXPECT_LT(result.new_size, result.orig_size);
  EXPECT_THAT(run.lines, ::testing::Contains("   Found 1 image(s), optimizing..."));

  const std::string pdf =
      testing::read_bytes(testing::libreoffice_convert(utf8_of(dir.path()), *result.output, "pdf"));
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  // A stream's dictionary is not compressed in a PDF, even where its data are, so the words that
  // mark an image can be searched for in the file's plain bytes.
  EXPECT_THAT(pdf, HasSubstr("/Subtype/Image")) << "the re-encoded photo is rendered";
}

TEST(OfficeMedia, ALegacyWordDocumentUnderTheDocxNameSaysWhatItIs) {
  TRELVO_NEEDS(testing::have_program("soffice"), "LibreOffice (soffice) is not installed");
  TempDir dir;
  const std::string text = dir.file("letter.txt");
  testing::write_bytes(text, "Dear reader");
  const std::string doc = testing::libreoffice_convert(utf8_of(dir.path()), text, "doc");
  const std::string renamed = dir.file("letter.docx");
  // This is a real binary document as LibreOffice writes it, where the failure cases above use
  // compound files built by hand. Only its extension is wrong.
  std::filesystem::rename(fs_path(doc), fs_path(renamed));

  const CompressionResult result = compress_single_file(renamed, 60, 0);
  EXPECT_FALSE(result.success);
  EXPECT_THAT(result.error.value_or(""),
              HasSubstr("letter.docx' is a binary Office document (an OLE compound file)"));
  EXPECT_FALSE(file_exists(dir.file("letter_compressed.docx")));
}

// Pictures re-encoded side by side must give the package and the log of one picture after
// another, failures included: the same bytes, the same lines, the same message.
struct ThreadsCase {
  // The name is more than a label: the test expects a case to fail exactly when its name contains
  // "damaged", so a new case must be named accordingly.
  const char* name;
  std::vector<ZipItem> items;
  int max_size;
};

// After the content types each round adds a slide and then its picture, so picture i stands at
// index 2 + 2 * i. The cases below count on this: 14 is image6, and 10 and 20 are image4 and
// image9.
std::vector<ZipItem> slides_with_pictures(int count, const std::string& prefix) {
  std::vector<ZipItem> items{item("[Content_Types].xml", CONTENT_TYPES)};
  const std::vector<std::string> suite = {"basn2c08.png", "basn3p08.png", "basn6a16.png",
                                          "basn0g16.png", "tbrn2c08.png", "basi3p08.png"};
  for (int i = 0; i < count; ++i) {
    items.push_back(item("ppt/slides/slide" + std::to_string(i + 1) + ".xml",
                         "<p:sld n=\"" + std::to_string(i) + "\"/>"));
    // The four kinds take turns, and the JPEGs grow by 37 pixels in width for each step of i. The
    // jobs thus take different times, and on several threads they need not finish in the order
    // they started.
    switch (i % 4) {
      case 0:
        items.push_back(
            item(prefix + "image" + std::to_string(i) + ".jpeg", jpeg_bytes(600 + 37 * i, 450)));
        break;
      case 1:
        items.push_back(item(prefix + "image" + std::to_string(i) + ".png",
                             testing::read_bytes(testing::fixture("png/" + suite[i % 6])), STORED));
        break;
      case 2:
        items.push_back(
            item(prefix + "image" + std::to_string(i) + ".png", png_bytes(320, 240 + i, 3)));
        break;
      default:
        items.push_back(item(prefix + "image" + std::to_string(i) + ".jpg",
                             testing::read_bytes(testing::fixture("jpeg/Landscape_6.jpg"))));
    }
  }
  return items;
}

std::vector<ThreadsCase> threads_cases() {
  std::vector<ThreadsCase> cases;
  cases.push_back({"many pictures between slides", slides_with_pictures(16, "ppt/media/"), 1280});
  cases.push_back({"many pictures, no limit", slides_with_pictures(9, "ppt/media/"), 0});

  std::vector<ZipItem> shared = slides_with_pictures(6, "ppt/media/");
  // The same bytes come three times, twice deflated and once stored. Each entry needs its own line
  // in the log and its own method, whether or not the work on them is shared.
  shared.push_back(item("ppt/media/image0-again.jpeg", shared[2].data));
  shared.push_back(item("ppt/media/image0-stored.jpeg", shared[2].data, STORED));
  cases.push_back({"one picture under several entries", shared, 1024});

  std::vector<ZipItem> damaged = slides_with_pictures(12, "ppt/media/");
  damaged[14].data.resize(damaged[14].data.size() / 3);  // image6.png, cut short
  cases.push_back({"a damaged picture in the middle", damaged, 1280});

  // The error must be that of image4, the first in the package, even when image9, which is no
  // picture at all, fails sooner on another thread.
  std::vector<ZipItem> two_damaged = slides_with_pictures(12, "ppt/media/");
  two_damaged[10].data.resize(two_damaged[10].data.size() / 2);  // image4.jpeg
  two_damaged[20].data = "not a picture at all";                 // image9.png
  cases.push_back({"two damaged pictures", two_damaged, 1280});

  std::vector<ZipItem> outside = slides_with_pictures(8, "ppt/media/");
  // Only the pictures are taken from the second set. Its content types and slides have the same
  // names as those already in the list and would be in the package twice.
  for (const ZipItem& picture : slides_with_pictures(4, "ppt/embeddings/")) {
    if (picture.name.find("embeddings") != std::string::npos) outside.push_back(picture);
  }
  outside.push_back(item("customXml/logo.png", png_bytes(300, 200, 4)));
  outside.push_back(item("ppt/media/sub/deeper.jpeg", jpeg_bytes(1500, 1000)));
  cases.push_back({"pictures under and outside the media folder", outside, 1280});
  return cases;
}

TEST(OfficeMedia, PicturesSideBySideGiveThePackageAndTheLogOfOneAfterAnother) {
  for (const ThreadsCase& c : threads_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string input = dir.file("deck.pptx");
    testing::write_zip(input, c.items);

    struct Run {
      std::vector<std::string> lines;
      std::string error;
      std::string package;
    };
    // Each number of threads gets an output of its own. When a run fails, the package stays empty
    // and the lines logged up to then are kept, so failed runs can be compared as well.
    const auto run = [&](int threads) {
      Run out;
      const std::string output = dir.file("out" + std::to_string(threads) + ".pptx");
      try {
        compress_office({input, output, testing::settings_of(60, c.max_size),
                         [&](const std::string& line) { out.lines.push_back(line); }, threads});
        out.package = testing::read_bytes(output);
      } catch (const std::exception& e) {
        out.error = e.what();
      }
      return out;
    };
    const Run alone = run(1);
    for (int threads : {3, 8}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      const Run side_by_side = run(threads);
      EXPECT_EQ(side_by_side.error, alone.error);
      EXPECT_EQ(side_by_side.lines, alone.lines);
      // Comparing whole packages also covers the order of the entries, their headers and their
      // compressed data, which a comparison of the unpacked pictures would miss.
      EXPECT_TRUE(side_by_side.package == alone.package) << "the packages differ";
    }
    const bool damaged = std::string(c.name).find("damaged") != std::string::npos;
    // Two runs that fail alike would pass the comparisons above. This makes sure that the sound
    // cases succeed and that the damaged ones do fail.
    EXPECT_EQ(alone.error.empty(), !damaged) << alone.error;
  }
}

}  // namespace
}  // namespace trelvo
