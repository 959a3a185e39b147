// Never larger means never larger, whatever else is on: with never_larger and each of
// strip_private, a target size, fitting to the shown size and keeping dates, every route's copy is
// at most its input's size, or the file fails with one line where the input's own bytes cannot
// stand in for a copy without their private metadata. The pictures are small and already well
// coded, so that re-encoding them at quality 90 makes them larger, and carry what exiftool writes
// of a camera, a place and an editor; copies are read by exiftool and Pillow.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "tests/engine/office_zip_fixture.h"
#include "tests/engine/pdf_fixtures.h"
#include "tests/engine/private_inputs.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"
#include "trelvo/engine/compress.h"
#include "trelvo/engine/paths.h"

namespace trelvo {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::shell;
using ::testing::StartsWith;

constexpr char NO_STAND_IN[] =
    "The copy was not smaller than the original, and the original's own bytes cannot stand in "
    "for it: ";

struct Input {
  const char* name;
  // Carries what exiftool wrote: a place, a camera, its owner and lens, a comment, a thumbnail
  // and an editor's history, beside orientation 6, a colour profile, copyright and artist.
  bool private_tags;
  // With strip_private, its copy is not smaller and its own bytes cannot stand in: TIFF tags and
  // HEIF items are not taken out.
  bool fails_stripped;
};

const Input INPUTS[] = {
    {"photo.jpg", true, false},   {"photo.png", true, false},   {"photo.webp", true, false},
    {"scan.tif", true, true},     {"plain.tif", false, false},  {"pal8rle.bmp", false, false},
    {"plain.heic", false, false}, {"located.heic", true, true}, {"report.docx", true, false},
    {"deck.pptx", true, false},   {"book.xlsx", true, false},   {"photo.pdf", true, false},
    {"tight.docx", true, false},
};

struct Options {
  const char* name;
  bool strip_private;
  bool target_size;  // half the input's size
  int fit_dpi;
  bool keep_dates;
};

const Options OPTIONS[] = {
    {"strip-private", true, false, 0, false},
    {"strip-private, target size", true, true, 0, false},
    {"strip-private, fit-dpi", true, false, 150, false},
    {"strip-private, keep-dates", true, false, 0, true},
    {"target size", false, true, 0, false},
    {"fit-dpi", false, false, 150, false},
    {"keep-dates", false, false, 0, true},
};

bool is_document(const std::string& name) {
  for (const char* ext : {".docx", ".pptx", ".xlsx", ".pdf"}) {
    if (name.ends_with(ext)) return true;
  }
  return false;
}

// The tags exiftool writes below, of which none may stay.
void expect_private_gone(const std::string& json) {
  for (const char* gone :
       {"\"GPS:", "\"IFD0:Make\"", "\"IFD0:Model\"", "SerialNumber\"", "OwnerName\"", "LensModel\"",
        "\"IFD1:", "ThumbnailImage\"", "Comment\"", "\"XMP-", "\"IPTC:"}) {
    EXPECT_THAT(json, Not(HasSubstr(gone))) << gone;
  }
}

void expect_rights_kept(const std::string& json) {
  EXPECT_THAT(json, HasSubstr("\"IFD0:Orientation\": 6"));
  EXPECT_THAT(json, HasSubstr("\"IFD0:Copyright\": \"(c) Jane Roe (Studio)\""));
  EXPECT_THAT(json, HasSubstr("\"IFD0:Artist\": \"Jane Roe\""));
  EXPECT_THAT(json, HasSubstr("\"ICC_Profile:ProfileDescription\": \"Artifex Software A98"));
}

class NeverLarger : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* program : {"exiftool", "convert", "soffice"}) {
      if (!testing::have_program(program)) return;
    }
    if (!std::ifstream(testing::A98_PROFILE)) return;
    dir_ = std::make_unique<testing::TempDir>().release();
    make_inputs();
  }

  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    TRELVO_NEEDS(dir_ != nullptr, "exiftool, ImageMagick, LibreOffice or a98.icc missing");
  }

  static std::string file(const std::string& name) { return dir_->file(name); }

  static void add_private_tags(const std::string& path) {
    shell(
        "exiftool -q -overwrite_original -GPSLatitude=48.8584 -GPSLatitudeRef=N "
        "-GPSLongitude=2.2945 -GPSLongitudeRef=E -Make=Canon '-Model=Canon EOS 5D' "
        "-SerialNumber=0420101234 '-OwnerName=Jane Roe' '-LensModel=EF 50mm' "
        "'-Comment=shot at home' -XMP-xmpMM:HistoryAction=saved -XMP-photoshop:City=Paris "
        "'-ThumbnailImage<=" +
        file("thumb.jpg") + "' '-Copyright=(c) Jane Roe (Studio)' '-Artist=Jane Roe' " +
        "-Orientation#=6 '-ICC_Profile<=" + testing::A98_PROFILE + "' '" + path + "'");
  }

  static void make_inputs() {
    const auto magick = [](const std::string& how, const std::string& name) {
      shell("convert -seed 3 -size 320x240 plasma: " + how + " '" + file(name) + "'");
    };
    magick("-resize 48x", "thumb.jpg");
    magick("-quality 50", "photo.jpg");
    magick("-resize 160x -colors 8", "photo.png");
    magick("-quality 40", "photo.webp");
    magick("-compress jpeg -quality 40", "scan.tif");
    magick("-compress jpeg -quality 40", "plain.tif");
    for (const char* name : {"photo.jpg", "photo.png", "photo.webp", "scan.tif"}) {
      add_private_tags(file(name));
    }
    shell("exiftool -q -overwrite_original '-IPTC:By-line=Jane Roe' '" + file("photo.jpg") + "'");
    std::filesystem::copy_file(testing::fixture("bmp/pal8rle.bmp"), file("pal8rle.bmp"));
    std::filesystem::copy_file(testing::fixture("heif/photo.heic"), file("plain.heic"));
    std::filesystem::copy_file(testing::fixture("heif/photo.heic"), file("located.heic"));
    shell("exiftool -q -overwrite_original -GPSLatitude=48.8584 -GPSLatitudeRef=N '" +
          file("located.heic") + "'");
    make_documents();
  }

  // LibreOffice writes the authors into the properties and the private photo into the media;
  // a .docx zipped again at the best compression, as archivers do, is not rewritten smaller, and
  // keeps its entries as stored.
  static void make_documents() {
    const std::string frame =
        "<draw:frame svg:width=\"8cm\" svg:height=\"6cm\" svg:x=\"1cm\" svg:y=\"1cm\">"
        "<draw:image><office:binary-data>" +
        testing::command_output("base64 -w0 '" + file("photo.jpg") + "'") +
        "</office:binary-data></draw:image></draw:frame>";
    const auto flat = [&](const std::string& name, const std::string& kind,
                          const std::string& body) {
      testing::write_bytes(
          file(name),
          R"(<?xml version="1.0" encoding="UTF-8"?><office:document )"
          R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
          R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
          R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" )"
          R"(xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" )"
          R"(xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" )"
          R"(xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.2" )"
          R"(office:mimetype="application/vnd.oasis.opendocument.)" +
              kind +
              R"("><office:meta><dc:title>Site visit</dc:title><dc:creator>Jane Roe</dc:creator>)"
              R"(<meta:initial-creator>Jane Roe</meta:initial-creator></office:meta>)"
              R"(<office:body>)" +
              body + "</office:body></office:document>");
    };
    flat("report.fodt", "text", "<office:text><text:p>" + frame + "</text:p></office:text>");
    flat("deck.fodp", "presentation",
         "<office:presentation><draw:page draw:name=\"p1\">" + frame +
             "</draw:page></office:presentation>");
    const std::string folder = utf8_of(dir_->path());
    testing::libreoffice_convert(folder, file("report.fodt"), "docx");
    testing::libreoffice_convert(folder, file("deck.fodp"), "pptx");
    testing::libreoffice_convert(folder, file("report.fodt"), "doc");

    // There is no LibreOffice Calc here: the workbook takes the text's properties, as written.
    testing::unpack(file("report.docx"), file("report"));
    const auto entry = [](const std::string& name, const std::string& data) {
      testing::ZipItem item;
      item.name = name;
      item.data = data;
      return item;
    };
    testing::write_zip(
        file("book.xlsx"),
        {entry("[Content_Types].xml", testing::read_bytes(file("report/[Content_Types].xml"))),
         entry("docProps/core.xml", testing::read_bytes(file("report/docProps/core.xml"))),
         entry("xl/workbook.xml",
               "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>"),
         entry("xl/media/image1.jpeg", testing::read_bytes(file("photo.jpg")))});
    shell(
        "/usr/bin/python3 -c 'import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as src, zipfile.ZipFile(sys.argv[2], \"w\") as out:\n"
        "  for info in src.infolist():\n"
        "    data = src.read(info.filename)\n"
        "    if info.filename == \"word/document.xml\":\n"
        "      log = \"\".join(\"<w:p><w:r><w:t>Entry %d: %s</w:t></w:r></w:p>\" % (i, \"dry\" "
        "if i % 3 else \"gutter %d cleared\" % (i * 7 % 13)) for i in range(20000))\n"
        "      data = data.replace(b\"</w:body>\", log.encode() + b\"</w:body>\")\n"
        "    out.writestr(info, data, zipfile.ZIP_DEFLATED, 9)' '" +
        file("report.docx") + "' '" + file("tight.docx") + "'");

    testing::PdfBuilder pdf;
    pdf.add_image_page(pdf.add_jpeg(testing::read_bytes(file("photo.jpg")), 320, 240, 3));
    pdf.save(file("photo.pdf"));
    shell("exiftool -q -overwrite_original '-Author=Jane Roe' '-Creator=Writer of Jane' '" +
          file("photo.pdf") + "'");
  }

  CompressionResult compress(const std::string& input, const CompressSettings& settings) {
    lines_.clear();
    return compress_file(input, settings, [&](const std::string& l) { lines_.push_back(l); });
  }

  bool logged(const std::string& text) const {
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The pictures that the package's copy kept as stored, which must be the input's own pixels
  // with their rights, and every picture of the copy without what is private.
  void expect_package_pictures(const std::string& input, const std::string& copy,
                               bool route_lines) {
    const std::string in = file("in"), out = file("out");
    std::filesystem::remove_all(in);
    std::filesystem::remove_all(out);
    testing::unpack(input, in);
    testing::unpack(copy, out);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
      if (entry.path().parent_path().filename() != "media") continue;
      const std::string name = entry.path().filename().string();
      SCOPED_TRACE(name);
      const std::string json = testing::json_tags_of(entry.path().string());
      expect_private_gone(json);
      if (!route_lines || !logged(name + ": kept as stored without its private metadata")) {
        continue;
      }
      expect_rights_kept(json);
      const std::string stored =
          (in / std::filesystem::relative(entry.path(), out)).string();  // same entry name
      EXPECT_TRUE(testing::same_pixels(stored, entry.path().string()));
    }
  }

  // `route_lines` says whether the route's lines are those of the copy: a target size's search
  // logs its first pass whatever copy it keeps.
  void expect_stripped(const Input& input, const std::string& source, const std::string& copy,
                       bool route_lines) {
    if (!is_document(input.name)) {
      const std::string json = testing::json_tags_of(copy);
      expect_private_gone(json);
      if (logged("keeps the original's bytes")) {
        expect_rights_kept(json);
        EXPECT_TRUE(testing::same_pixels(source, copy));
      }
      return;
    }
    EXPECT_THAT(testing::json_tags_of(copy), Not(HasSubstr("Jane Roe")));
    if (!std::string(input.name).ends_with(".pdf")) {
      expect_package_pictures(source, copy, route_lines);
      return;
    }
    const std::vector<testing::PdfImageInfo> images = testing::pdf_page_images(copy, 0);
    ASSERT_EQ(images.size(), 1u);
    ASSERT_EQ(images[0].filter, "DCTDecode");
    const std::string picture = file("from_pdf.jpg");
    testing::write_bytes(picture, testing::pdf_raw_stream(copy, images[0].num));
    const std::string json = testing::json_tags_of(picture);
    expect_private_gone(json);
    if (route_lines && logged("Kept 1 image as stored in PDF without its private metadata")) {
      expect_rights_kept(json);
      EXPECT_TRUE(testing::same_pixels(file("photo.jpg"), picture));
    }
  }

  static testing::TempDir* dir_;
  std::vector<std::string> lines_;
};

testing::TempDir* NeverLarger::dir_ = nullptr;

TEST_F(NeverLarger, EveryCopyIsAtMostItsInputOrTheFileFailsWithOneLine) {
  for (const Input& input : INPUTS) {
    const std::string source = file(input.name);
    const std::uint64_t size = file_size_of(source);
    for (const Options& options : OPTIONS) {
      SCOPED_TRACE(std::string(input.name) + " with never-larger, " + options.name);
      CompressSettings settings;
      settings.quality = 90;
      settings.max_size = 0;
      settings.never_larger = true;
      settings.strip_private = options.strip_private;
      settings.target_size = options.target_size ? size / 2 : 0;
      settings.fit_dpi = options.fit_dpi;
      settings.keep_dates = options.keep_dates;
      const CompressionResult result = compress(source, settings);
      const bool may_fail = options.strip_private && input.fails_stripped;
      if (!result.success) {
        EXPECT_TRUE(may_fail) << result.error.value_or("");
        EXPECT_THAT(result.error.value_or(""), StartsWith(NO_STAND_IN));
        EXPECT_THAT(result.error.value_or(""), Not(HasSubstr("\n")));
        EXPECT_FALSE(file_exists(output_path_for(source)));
        continue;
      }
      // Lower rungs may make a copy smaller; at the chosen settings it is not.
      EXPECT_FALSE(may_fail && !options.target_size) << "its bytes cannot stand in for its copy";
      const std::string copy = *result.output;
      EXPECT_LE(result.new_size, size);
      EXPECT_EQ(file_size_of(copy), result.new_size);
      if (result.kept_original) {
        EXPECT_EQ(testing::read_bytes(copy), testing::read_bytes(source));
      }
      if (options.keep_dates) {
        EXPECT_EQ(file_times_of(copy).modified, file_times_of(source).modified);
      }
      if (options.strip_private && input.private_tags)
        expect_stripped(input, source, copy, !options.target_size);
      std::filesystem::remove(copy);
    }
  }
}

// The .doc route runs LibreOffice twice a pass, so it is tried at one setting alone: its copy,
// which LibreOffice writes anew, is smaller here and without the authors.
TEST_F(NeverLarger, ADocWithStripPrivateIsAtMostItsInputAndLosesItsAuthors) {
  const std::string doc = file("report.doc");
  CompressSettings settings;
  settings.quality = 90;
  settings.max_size = 0;
  settings.never_larger = true;
  settings.strip_private = true;
  const CompressionResult result = compress(doc, settings);
  ASSERT_TRUE(result.success) << result.error.value_or("");
  EXPECT_LE(result.new_size, file_size_of(doc));
  EXPECT_THAT(testing::json_tags_of(*result.output), Not(HasSubstr("Jane Roe")));
}

}  // namespace
}  // namespace trelvo
