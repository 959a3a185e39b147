// Under --deep, media parts equal to another become one and those nothing names go; judged by the
// package's parts read back with minizip and by LibreOffice's renders of the original and the copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <vips/vips8>

#include "office/route.h"
#include "tests/engine/office_zip_fixture.h"
#include "tests/engine/route_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"

namespace trelvo {
namespace {

using ::testing::ElementsAre;
using testing::entry_data;
using testing::entry_names;
using ::testing::HasSubstr;
using testing::image_relationship;
using ::testing::Not;
using testing::png_bytes;
using testing::TempDir;
using testing::zip_item;
using testing::ZipItem;
using testing::ZipItemRead;
using vips::VImage;

// The PNG parts get their content type in two ways: image2 and unused have an Override of their
// own, while image1, image3 and other fall under the png Default. A removed part must take its
// Override along, and the Default must stay for the pictures that are left.
const std::string TYPES =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Default Extension="png" ContentType="image/png"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/media/image2.png" ContentType="image/png"/>)"
    R"(<Override PartName="/word/media/unused.png" ContentType="image/png"/></Types>)";

const std::string PACKAGE_RELS =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";

const std::string DOCUMENT = testing::word_document({"rId1", "rId2", "rId3", "rId4"});

// The same picture under three names, named relatively and absolutely; a
// different one; one that nothing names.
std::vector<ZipItem> word_package(const std::string& document_rels) {
  // One string of bytes serves all three names, so those parts are equal byte for byte. The other
  // two pictures differ in their dimensions, so neither can be taken for a copy of it.
  const std::string picture = png_bytes(300, 150, 3);
  return {
      zip_item("[Content_Types].xml", TYPES),
      zip_item("_rels/.rels", PACKAGE_RELS),
      zip_item("word/document.xml", DOCUMENT),
      zip_item("word/_rels/document.xml.rels", document_rels),
      zip_item("word/media/image1.png", picture),
      zip_item("word/media/image2.png", picture),
      zip_item("word/media/image3.png", picture),
      zip_item("word/media/other.png", png_bytes(200, 200, 3)),
      zip_item("word/media/unused.png", png_bytes(100, 80, 3)),
  };
}

// The last relationship spells out the path of the unused picture but is External, so it points
// outside the package and does not count as naming the part. The picture must go although its path
// occurs in this text.
const std::string DOCUMENT_RELS =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
    image_relationship("rId1", "media/image1.png") +
    image_relationship("rId2", "media/image2.png") +
    image_relationship("rId3", "/word/media/image3.png") +
    image_relationship("rId4", "media/other.png") +
    R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="media/unused.png" TargetMode="External"/>)"
    "</Relationships>";

// Quality 60 with no limit on the sides: pictures keep their dimensions, so a render of the copy
// can be compared with one of the original pixel by pixel.
CompressSettings deep_settings() {
  CompressSettings settings = testing::settings_of(60, 0);
  settings.deep = true;
  return settings;
}

TEST(MergedMedia, EqualPicturesBecomeOnePartAndUnnamedOnesGo) {
  TempDir dir;
  const std::string input = (dir.path() / "report.docx").string();
  const std::string output = (dir.path() / "report_compressed.docx").string();
  testing::write_zip(input, word_package(DOCUMENT_RELS));
  std::vector<std::string> log;
  compress_office(
      {input, output, deep_settings(), [&](const std::string& line) { log.push_back(line); }});

  const std::vector<ZipItemRead> out = testing::read_zip(output);
  // Nine entries go in and six come out, in the input's order. The part that stays is image1,
  // which is both the first of the three in the package and the first by name.
  EXPECT_THAT(entry_names(out), ElementsAre("[Content_Types].xml", "_rels/.rels",
                                            "word/document.xml", "word/_rels/document.xml.rels",
                                            "word/media/image1.png", "word/media/other.png"));
  // The expected text is the input's with two targets replaced, so all else, the ids and the
  // External link included, must come through unchanged. The counts are the lengths of the
  // replaced names: 6 + 10 = 16 for "media/image2.png" and 6 + 6 + 10 = 22 for the absolute one,
  // which must stay absolute.
  std::string rels = DOCUMENT_RELS;
  rels.replace(rels.find("media/image2.png"), 16, "media/image1.png");
  rels.replace(rels.find("/word/media/image3.png"), 22, "/word/media/image1.png");
  EXPECT_EQ(entry_data(out, "word/_rels/document.xml.rels"), rels);
  const std::string types = entry_data(out, "[Content_Types].xml");
  EXPECT_THAT(types, Not(HasSubstr("image2")));
  EXPECT_THAT(types, Not(HasSubstr("unused")));
  EXPECT_THAT(types, HasSubstr(R"(<Override PartName="/word/document.xml")"));
  EXPECT_THAT(types, HasSubstr(R"(<Default Extension="png")"));
  // The document refers to pictures by relationship id. Merging changes where rId2 and rId3 lead,
  // not the ids, so the document part needs no edit.
  EXPECT_EQ(entry_data(out, "word/document.xml"), DOCUMENT);
  EXPECT_THAT(log, ::testing::Contains(
                       "   Removed 2 picture(s) equal to another and 1 that nothing shows"));

  // Without --deep every part stays.
  compress_office({input, output, testing::settings_of(60, 0), {}});
  // This run writes over the six-entry copy at the same path, so a count of nine also shows that
  // the earlier output was replaced.
  EXPECT_EQ(testing::read_zip(output).size(), word_package(DOCUMENT_RELS).size());
}

// Which parts relationships name is not known when one of them cannot be read, or when names
// differ in letter case alone: nothing goes.
TEST(MergedMedia, NothingGoesWhenWhatTheRelationshipsNameIsNotKnown) {
  TempDir dir;
  const std::string input = (dir.path() / "report.docx").string();
  const std::string output = (dir.path() / "report_compressed.docx").string();
  // The first text breaks off inside an attribute. The second is well formed up to its end: the 16
  // characters of "</Relationships>" are cut off, a target with &nbsp; is added and the tag is
  // closed again. XML predefines no such entity, so that one target has no known value, though the
  // others can be read.
  for (const std::string& broken : {std::string("<Relationships><Relationship Target=\"media/"),
                                    DOCUMENT_RELS.substr(0, DOCUMENT_RELS.size() - 16) +
                                        R"(<Relationship Target="media/a&nbsp;b.png"/>)"
                                        "</Relationships>"}) {
    SCOPED_TRACE(broken);
    testing::write_zip(input, word_package(broken));
    compress_office({input, output, deep_settings(), {}});
    EXPECT_EQ(testing::read_zip(output).size(), word_package(broken).size());
  }
  std::vector<ZipItem> items = word_package(DOCUMENT_RELS);
  // This picture has dimensions of its own and equals no other. What counts is its effect on the
  // rest: image2, image3 and unused, which went in the test above, must now stay, so ten entries
  // go in and ten come out.
  items.push_back(zip_item("word/media/IMAGE1.png", png_bytes(120, 90, 3)));
  testing::write_zip(input, items);
  compress_office({input, output, deep_settings(), {}});
  EXPECT_EQ(testing::read_zip(output).size(), items.size());
}

// Page `page` of a PDF as Ghostscript renders it.
VImage render_page(const std::string& pdf, int page) {
  // The page number goes into the name, as in report.pdf1.png, so that two pages of one PDF do not
  // overwrite each other.
  const std::string png = pdf + std::to_string(page) + ".png";
  const std::string command =
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r50 -dFirstPage=" + std::to_string(page) +
      " -dLastPage=" + std::to_string(page) + " -o '" + png + "' '" + pdf + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("gs failed: " + command);
  // libvips decodes a buffer lazily and does not copy it, while the bytes read here are gone at
  // the end of the statement. copy_memory decodes the whole picture into memory of its own before
  // that.
  return VImage::new_from_buffer(testing::read_bytes(png), "").copy_memory();
}

TEST(MergedMedia, LibreOfficeShowsTheCopyAsTheOriginal) {
  TRELVO_NEEDS(testing::have_program("soffice"), "LibreOffice (soffice) is not installed");
  TRELVO_NEEDS(testing::have_program("gs"), "Ghostscript (gs) is not installed");
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string input = folder + "/report.docx";
  // LibreOffice names a converted file after its input. The copy keeps the name report but lies in
  // another folder, so that its PDF does not replace the original's.
  const std::string output = folder + "/copy/report.docx";
  std::filesystem::create_directories(folder + "/copy");
  testing::write_zip(input, word_package(DOCUMENT_RELS));
  compress_office({input, output, deep_settings(), {}});
  // Three of the nine parts must really be gone, or the renders below would compare two packages
  // in which nothing was merged.
  ASSERT_EQ(testing::read_zip(output).size(), 6u);
  const VImage before = render_page(testing::libreoffice_convert(folder, input, "pdf"), 1);
  const VImage after =
      render_page(testing::libreoffice_convert(folder + "/copy", output, "pdf"), 1);
  ASSERT_EQ(before.width(), after.width());
  ASSERT_EQ(before.height(), after.height());
  // The pictures are re-encoded, not changed in what they show.
  EXPECT_LT((before - after).abs().avg(), 1.0);
  // A white page averages 255, and two blank pages would pass the comparison above. A lower
  // average shows that something was drawn.
  EXPECT_LT(before.avg(), 250.0) << "the pictures are drawn at all";
}

// A deck that LibreOffice wrote, whose second slide a script points at the same picture stored
// again under another name, beside a picture that nothing shows.
TEST(MergedMedia, ADeckShowsTheSameSlidesWithOnePictureLeft) {
  TRELVO_NEEDS(testing::have_program("soffice"), "LibreOffice (soffice) is not installed");
  TRELVO_NEEDS(testing::have_program("gs"), "Ghostscript (gs) is not installed");
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string photo = folder + "/photo.png";
  testing::write_bytes(photo, png_bytes(320, 240, 3));
  const std::string frame =
      R"(<draw:frame svg:width="8cm" svg:height="6cm" svg:x="1cm" svg:y="1cm"><draw:image>)"
      "<office:binary-data>" +
      testing::command_output("base64 -w0 '" + photo + "'") +
      "</office:binary-data></draw:image></draw:frame>";
  testing::write_bytes(
      folder + "/deck.fodp",
      R"(<?xml version="1.0" encoding="UTF-8"?><office:document )"
      R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
      R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" )"
      R"(xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" )"
      R"(office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">)"
      R"(<office:body><office:presentation><draw:page draw:name="p1">)" +
          frame + R"(</draw:page><draw:page draw:name="p2">)" + frame +
          "</draw:page></office:presentation></office:body></office:document>");
  const std::string made = testing::libreoffice_convert(folder, folder + "/deck.fodp", "pptx");
  const std::string input = folder + "/twice.pptx";
  // Suppose slide 2 names ../media/image1.png: the script makes that ../media/again_image1.png and
  // writes the same bytes a second time under the new name, while slide 1 keeps the old one. The
  // orphan goes in beside them without a relationship. If slide 2 names no media part, the search
  // finds nothing and the script ends with an error, which the status check below reports.
  const std::string script =
      "import re, sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1]) as src, zipfile.ZipFile(sys.argv[2], 'w') as out:\n"
      "  rels = src.read('ppt/slides/_rels/slide2.xml.rels').decode()\n"
      "  target = re.search(r'Target=\"\\.\\./media/([^\"]+)\"', rels).group(1)\n"
      "  for info in src.infolist():\n"
      "    data = src.read(info.filename)\n"
      "    if info.filename == 'ppt/slides/_rels/slide2.xml.rels':\n"
      "      data = rels.replace('../media/' + target, '../media/again_' + target).encode()\n"
      "    out.writestr(info, data, zipfile.ZIP_DEFLATED)\n"
      "    if info.filename == 'ppt/media/' + target:\n"
      "      out.writestr('ppt/media/again_' + target, data, zipfile.ZIP_DEFLATED)\n"
      "      out.writestr('ppt/media/orphan.png', open(sys.argv[3], 'rb').read())\n";
  testing::write_bytes(folder + "/twice.py", script);
  testing::write_bytes(folder + "/orphan.png", png_bytes(90, 60, 3));
  int status = 0;
  const std::string said =
      testing::command_output("/usr/bin/python3 '" + folder + "/twice.py' '" + made + "' '" +
                                  input + "' '" + folder + "/orphan.png' 2>&1",
                              status);
  ASSERT_EQ(status, 0) << said;

  std::filesystem::create_directories(folder + "/copy");
  const std::string output = folder + "/copy/twice.pptx";
  compress_office({input, output, deep_settings(), {}});

  // Python's zipfile reads every part of the copy, and neither the second name nor the orphan.
  const std::string listed = testing::command_output(
      "/usr/bin/python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "print(\" \".join(n for n in z.namelist() if n.startswith(\"ppt/media/\")))' '" +
          output + "' 2>&1",
      status);
  ASSERT_EQ(status, 0) << listed;
  EXPECT_THAT(listed, Not(HasSubstr("again_")));
  EXPECT_THAT(listed, Not(HasSubstr("orphan")));
  // An empty listing would satisfy the two checks above, so at least one media part must be
  // listed.
  EXPECT_THAT(listed, HasSubstr("ppt/media/"));

  const std::string pdf_before = testing::libreoffice_convert(folder, input, "pdf");
  const std::string pdf_after = testing::libreoffice_convert(folder + "/copy", output, "pdf");
  // Slide 2 is the one whose relationship had to be redirected. Slide 1 is compared as well,
  // because the part it names could have been the one removed.
  for (const int slide : {1, 2}) {
    SCOPED_TRACE(slide);
    const VImage before = render_page(pdf_before, slide);
    const VImage after = render_page(pdf_after, slide);
    ASSERT_EQ(before.width(), after.width());
    EXPECT_LT((before - after).abs().avg(), 1.0);
    EXPECT_LT(before.avg(), 250.0) << "the picture is drawn at all";
  }
}

}  // namespace
}  // namespace trelvo
