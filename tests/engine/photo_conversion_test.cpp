// With convert_photos, PNG photos become JPEG parts and screenshots and line art stay PNG: judged
// by the measure on real and drawn pictures, by the package read back with minizip (names,
// relationships, content types, the bytes each part holds), by LibreOffice's renders, and in a
// PDF by the filters of the images the copy holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <vips/vips8>

#include "office/route.h"
#include "picture/photo_measure.h"
#include "picture/picture.h"
#include "tests/engine/office_zip_fixture.h"
#include "tests/engine/pdf_fixtures.h"
#include "tests/engine/route_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"
#include "trelvo/engine/compress.h"

namespace trelvo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::entry_data;
using testing::entry_names;
using ::testing::HasSubstr;
using testing::image_relationship;
using ::testing::Not;
using testing::TempDir;
using testing::zip_item;
using testing::ZipItem;
using testing::ZipItemRead;
using vips::VImage;

// The blob owns the encoded bytes and `vips_blob_get` only lends a pointer to them, so the string
// has to copy them before `vips_area_unref` releases the blob. Swapping those two steps would read
// freed memory.
std::string png_of(const VImage& image) {
  VipsBlob* blob = image.pngsave_buffer(VImage::option()->set("compression", 6));
  std::size_t length = 0;
  const void* data = vips_blob_get(blob, &length);
  std::string png(static_cast<const char*>(data), length);
  vips_area_unref(VIPS_AREA(blob));
  return png;
}

// A camera's photo, 450 x 600.
VImage camera_photo() {
  // `copy_memory` decodes the file once into memory, so the many operations built on the photo
  // read pixels from there instead of decoding the JPEG again.
  return VImage::new_from_file(testing::fixture("jpeg/Landscape_6.jpg").c_str()).copy_memory();
}

// A dialog as a screen shows it: flat panels, a title bar, buttons, anti-aliased text.
VImage screenshot() {
  // Adding a number to a libvips image gives float pixels, and this picture stays float to the
  // end, as `insert` brings both of its inputs to a common format. Callers that need 8-bit samples
  // have to cast it. The `copy` below changes the colour tag, not the pixels.
  VImage shot = VImage::black(640, 400, VImage::option()->set("bands", 3)) + 240;
  shot = shot.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  // `draw_rect` paints into the image itself, and without `fill` it would draw just an outline.
  // The arguments after the colour are left, top, width and height: the white panel covers x 20 to
  // 620 and y 60 to 320, the title bar the top 36 rows.
  shot.draw_rect({60, 90, 160}, 0, 0, 640, 36, VImage::option()->set("fill", true));
  shot.draw_rect({255, 255, 255}, 20, 60, 600, 260, VImage::option()->set("fill", true));
  shot.draw_rect({0, 120, 215}, 480, 340, 130, 40, VImage::option()->set("fill", true));
  // The top of the first text line. With steps of 50 the four lines start at 80, 130, 180 and 230,
  // all on the white panel, which ends at 320.
  int y = 80;
  for (const char* line : {"Export the slides as pictures", "Resolution: 1920 x 1080 pixels",
                           "Format: PNG, with a transparent background", "Save to: Documents"}) {
    // Set by ImageMagick: libvips' own text would load Pango and fontconfig into this process.
    const std::string png = testing::command_output(
        "convert -background black -fill white -density 110 " +
        testing::shell_quoted(std::string("label:") + line) + " -colorspace gray -depth 8 png:-");
    // White text on black makes the band a coverage mask: 255 inside a letter, 0 outside, values
    // between on the smoothed edges. libvips decodes lazily from the caller's buffer, and `png`
    // dies at the end of this round while `shot` is not evaluated until the function returns.
    // `copy_memory` therefore has to decode the mask here.
    const VImage ink = VImage::new_from_buffer(png, "").extract_band(0).copy_memory();
    const VImage dark = VImage::black(ink.width(), ink.height(), VImage::option()->set("bands", 3));
    // A label wider than 600 pixels would reach past the right edge of the 640-pixel picture, and
    // `extract_area` would throw. Longer text needs a smaller density or a wider picture.
    const VImage area = shot.extract_area(40, y, ink.width(), ink.height());
    // Blends black over the panel by coverage. On white, ink 255 gives 0, ink 0 leaves 255, and
    // ink 51 gives 255 * 204 / 255 = 204. The division works on floats, so nothing is rounded
    // before the cast.
    const VImage drawn = (area * (255 - ink) / 255 + dark * ink / 255).cast(VIPS_FORMAT_UCHAR);
    shot = shot.insert(drawn, 40, y);
    y += 50;
  }
  // Evaluates the whole chain of inserts once, so that users of the picture do not run it again.
  return shot.copy_memory();
}

// A bar chart with axes.
VImage chart() {
  // The closing `copy_memory` gives the drawing calls a pixel buffer of its own to write into.
  // Cast before that, the chart holds 8-bit samples, unlike the screenshot.
  VImage drawn = (VImage::black(500, 300, VImage::option()->set("bands", 3)) + 255)
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                     .copy_memory();
  drawn.draw_rect({0, 0, 0}, 40, 270, 440, 2, VImage::option()->set("fill", true));
  drawn.draw_rect({0, 0, 0}, 40, 20, 2, 250, VImage::option()->set("fill", true));
  const std::vector<std::vector<double>> colours = {{51, 102, 204}, {204, 51, 51}, {51, 170, 51}};
  for (int i = 0; i < 3; ++i) {
    // Top and height move together so that each bar stands on the axis at y 270: the first runs
    // from 250 for 20 rows, the last from 110 for 160 rows. The left edges are 80, 210 and 340, so
    // the last bar ends at 420, inside the axis, which ends at 480.
    drawn.draw_rect(colours[i], 80 + 130 * i, 250 - 70 * i, 80, 20 + 70 * i,
                    VImage::option()->set("fill", true));
  }
  return drawn;
}

// Goes through PNG bytes, so the measure gets a picture opened from an encoded file, as it would
// be from a package, and not the libvips image the test built.
Picture picture_of(const VImage& image) { return Picture::open_memory(png_of(image)); }

TEST(PhotoMeasure, TellsPhotosFromScreenshotsAndLineArt) {
  const VImage photo = camera_photo();
  const VImage opaque_alpha = photo.bandjoin_const({255});
  // The copy has its own pixels, so the drawing below cannot reach `opaque_alpha`, which has to
  // stay opaque for its own row and for the check at the end.
  VImage one_clear = opaque_alpha.copy_memory();
  // Sets all four bands of the pixel at (10, 10) to 0. At 1 x 1 the outline is the whole
  // rectangle, so `fill` is not needed. This one pixel is all that separates the row from the
  // opaque one, whose expected answer is the opposite.
  one_clear.draw_rect({0, 0, 0, 0}, 10, 10, 1, 1);
  struct Row {
    const char* what;
    VImage image;
    bool photo;
  };
  // The row with 216 colours divides by 51, truncates and multiplies back: 130 becomes 2.55, then
  // 2, then 102. Each channel keeps the six levels 0, 51, 102, 153, 204 and 255, and 6 * 6 * 6 is
  // 216. It shows the same scene as the first row, so the answer has to come from the colours and
  // not from the subject.
  const std::vector<Row> rows = {
      {"a camera's photo", photo, true},
      {"the photo fitted small", photo.resize(0.3), true},
      {"the photo in grey", photo.colourspace(VIPS_INTERPRETATION_B_W), true},
      {"the photo with an alpha band, every pixel opaque", opaque_alpha, true},
      {"smooth gradients with fine noise", testing::photo_like(400, 300), true},
      {"the photo with one transparent pixel", one_clear, false},
      {"the photo with 216 colours", (photo / 51).cast(VIPS_FORMAT_UCHAR) * 51, false},
      {"a dialog's screenshot", screenshot(), false},
      {"a bar chart", chart(), false},
      {"the photo one pixel wide", photo.extract_area(0, 0, 1, 600), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Several rows come out of arithmetic as float images; the cast gives the PNG encoder 8-bit
    // samples for each of them.
    const VImage image = row.image.cast(VIPS_FORMAT_UCHAR);
    EXPECT_EQ(opaque_photo(picture_of(image)).has_value(), row.photo);
  }
  // The opaque alpha goes, so that the JPEG encoder takes the picture.
  const std::optional<Picture> without = opaque_photo(picture_of(opaque_alpha));
  ASSERT_TRUE(without.has_value());
  EXPECT_EQ(without->mode(), PictureMode::kRgb);
}

// Builds both the relationship parts put into the packages and those expected in the copies. As
// the tests compare whole strings, a rewrite may change the targets but not the declaration, the
// order or the spacing around them.
std::string rels_of(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
         body + "</Relationships>";
}

// PNG has a Default by extension and JPEG has none, just the Override for `photo.jpeg`. A
// converted part thus needs a type of its own, and the Override for `photo.png` has to follow the
// new name. The screenshot and the chart are covered by the PNG Default.
const std::string TYPES =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Default Extension="png" ContentType="image/png"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/media/photo.png" ContentType="image/png"/>)"
    R"(<Override PartName="/word/media/photo.jpeg" ContentType="image/jpeg"/></Types>)";

const std::string PACKAGE_RELS = rels_of(
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)");

// A photo named relatively and absolutely and from a second part, beside a JPEG already holding
// the photo's JPEG name, a screenshot and a chart.
const std::string DOCUMENT_RELS = rels_of(image_relationship("rId1", "media/photo.png") +
                                          image_relationship("rId2", "/word/media/photo.png") +
                                          image_relationship("rId3", "media/photo.jpeg") +
                                          image_relationship("rId4", "media/shot.png") +
                                          image_relationship("rId5", "media/chart.png"));
// Resolved from `word/`, this names the same part as `rId1` and `rId2` of the document, so a
// rename that follows the document's relationships alone would leave this one pointing at nothing.
const std::string HEADER_RELS = rels_of(image_relationship("rId1", "media/photo.png"));

// The order is part of the contract: tests replace the photo as `items[5]`, insert right after it
// at position 6, and compare the copy's entry names in sequence. Add new entries at the end, or
// adjust those places.
std::vector<ZipItem> word_package(const std::string& document_rels = DOCUMENT_RELS) {
  return {
      zip_item("[Content_Types].xml", TYPES),
      zip_item("_rels/.rels", PACKAGE_RELS),
      zip_item("word/document.xml",
               testing::word_document({"rId1", "rId2", "rId3", "rId4", "rId5"})),
      zip_item("word/_rels/document.xml.rels", document_rels),
      zip_item("word/_rels/header1.xml.rels", HEADER_RELS),
      zip_item("word/media/photo.png", png_of(camera_photo())),
      zip_item("word/media/photo.jpeg", testing::jpeg_bytes(300, 200)),
      zip_item("word/media/shot.png", png_of(screenshot())),
      zip_item("word/media/chart.png", png_of(chart())),
  };
}

// Differs from the plain `settings_of(60, 1280)` runs by the flag alone, so what changes between
// the two kinds of run comes from the option.
CompressSettings converting() {
  CompressSettings settings = testing::settings_of(60, 1280);
  settings.convert_photos = true;
  return settings;
}

bool is_jpeg(const std::string& bytes) { return bytes.starts_with("\xFF\xD8\xFF"); }
// The hex escape ends at `P`, which is no hex digit, so the literal is the byte 0x89 followed by
// the three letters.
bool is_png(const std::string& bytes) { return bytes.starts_with("\x89PNG"); }

// What a reader would miss in the copy: an internal relationship's target that is no entry, and
// an entry that neither a Default nor an Override gives a content type.
std::vector<std::string> dangling(const std::vector<ZipItemRead>& items) {
  std::vector<std::string> problems;
  std::map<std::string, bool> entries;
  for (const auto& read : items) entries[read.name] = true;
  // The space after `Relationship` keeps the enclosing `Relationships` element from matching. The
  // pattern expects self-closing elements with double-quoted targets, as `rels_of` and
  // `image_relationship` are used to build them here.
  const std::regex target(R"re(<Relationship [^>]*Target="([^"]+)"[^>]*/>)re");
  for (const auto& read : items) {
    // One `TargetMode` anywhere skips the whole part, since an external target is no entry of the
    // package. A test that mixes external and internal targets in one part would get no check of
    // the internal ones.
    if (!read.name.ends_with(".rels") || read.data.find("TargetMode") != std::string::npos)
      continue;
    const std::filesystem::path rels(read.name);
    // Targets are relative to the folder of the part that owns the relationships, two levels up:
    // `word/_rels/document.xml.rels` gives `word`. For `_rels/.rels` the result is empty, which is
    // the package root.
    const std::filesystem::path folder = rels.parent_path().parent_path();
    for (std::sregex_iterator it(read.data.begin(), read.data.end(), target), end; it != end;
         ++it) {
      const std::string raw = (*it)[1];
      // Entry names carry no leading slash, so an absolute target loses its own:
      // `/word/media/photo.png` becomes `word/media/photo.png`. Keeping it would also make the
      // path join drop `folder`.
      const std::filesystem::path named =
          raw.starts_with('/') ? std::filesystem::path(raw.substr(1)) : folder / raw;
      // Normalising resolves `..` steps, so `word/../media/a.png` is looked up as `media/a.png`,
      // with forward slashes as in the entry names.
      const std::string entry = named.lexically_normal().generic_string();
      if (!entries.contains(entry)) problems.push_back(read.name + " names " + entry);
    }
  }
  const std::string types = entry_data(items, "[Content_Types].xml");
  for (const auto& read : items) {
    if (read.name == "[Content_Types].xml") continue;
    // For `_rels/.rels` this gives `rels`. A name without a dot gives the whole name, because
    // `npos + 1` wraps to 0, and such an entry then needs an Override to pass.
    const std::string extension = read.name.substr(read.name.rfind('.') + 1);
    if (types.find(R"(Extension=")" + extension + R"(")") == std::string::npos &&
        types.find(R"(PartName="/)" + read.name + R"(")") == std::string::npos)
      problems.push_back("no content type for " + read.name);
  }
  return problems;
}

TEST(ConvertPhotos, APhotoBecomesAJpegPartAndEverythingThatNamesItFollows) {
  TempDir dir;
  const std::string input = dir.file("report.docx");
  const std::string output = dir.file("report_compressed.docx");
  testing::write_zip(input, word_package());
  std::vector<std::string> log;
  compress_office(
      {input, output, converting(), [&](const std::string& line) { log.push_back(line); }});

  const std::vector<ZipItemRead> out = testing::read_zip(output);
  // In entry order; the JPEG name that is taken is numbered.
  EXPECT_THAT(entry_names(out),
              ElementsAre("[Content_Types].xml", "_rels/.rels", "word/document.xml",
                          "word/_rels/document.xml.rels", "word/_rels/header1.xml.rels",
                          "word/media/photo_2.jpeg", "word/media/photo.jpeg", "word/media/shot.png",
                          "word/media/chart.png"));
  EXPECT_TRUE(is_jpeg(entry_data(out, "word/media/photo_2.jpeg")));
  EXPECT_TRUE(is_png(entry_data(out, "word/media/shot.png")));
  EXPECT_TRUE(is_png(entry_data(out, "word/media/chart.png")));
  // Compared as a whole: the relative target stays relative, the absolute one stays absolute, and
  // the three relationships that do not name the photo are unchanged.
  EXPECT_EQ(entry_data(out, "word/_rels/document.xml.rels"),
            rels_of(image_relationship("rId1", "media/photo_2.jpeg") +
                    image_relationship("rId2", "/word/media/photo_2.jpeg") +
                    image_relationship("rId3", "media/photo.jpeg") +
                    image_relationship("rId4", "media/shot.png") +
                    image_relationship("rId5", "media/chart.png")));
  EXPECT_EQ(entry_data(out, "word/_rels/header1.xml.rels"),
            rels_of(image_relationship("rId1", "media/photo_2.jpeg")));
  const std::string types = entry_data(out, "[Content_Types].xml");
  EXPECT_THAT(types, HasSubstr(R"(<Default Extension="jpeg" ContentType="image/jpeg"/>)"));
  EXPECT_THAT(
      types,
      HasSubstr(R"(<Override PartName="/word/media/photo_2.jpeg" ContentType="image/jpeg"/>)"));
  // Catches an Override left behind for the old name, which `dangling` would not report, as it
  // looks from entries to types and not the other way.
  EXPECT_THAT(types, Not(HasSubstr("photo.png")));
  EXPECT_THAT(dangling(out), ElementsAre());
  EXPECT_THAT(log, Contains(::testing::StartsWith("    -> photo.png: reduced ")));
  EXPECT_THAT(log, Contains(::testing::EndsWith(", now the JPEG photo_2.jpeg")));

  // Off, every PNG stays.
  compress_office({input, output, testing::settings_of(60, 1280), {}});
  EXPECT_TRUE(is_png(entry_data(testing::read_zip(output), "word/media/photo.png")));
}

// A photo stays PNG where its JPEG would not be much smaller, where it is transparent, and where
// the relationships cannot be read, since no reader could then follow a new name.
TEST(ConvertPhotos, APhotoStaysPngWhereAJpegWouldNotServe) {
  VImage clear = camera_photo().bandjoin_const({255}).copy_memory();
  // Clears the alpha along with the colours in a 40 x 40 corner. Without `fill` only the corner's
  // outline would turn transparent.
  clear.draw_rect({0, 0, 0, 0}, 0, 0, 40, 40, VImage::option()->set("fill", true));
  struct Row {
    const char* what;
    std::string png;
    std::string document_rels;
  };
  // The first row's photo shrinks to about 14 x 18 pixels, where a JPEG's headers and tables make
  // up much of the file. The last row keeps the photo that the test above sees converted and
  // breaks off the document's relationships inside a tag, so the unreadable part is what holds the
  // conversion back.
  const std::vector<Row> rows = {
      {"a photo whose JPEG is not under half its PNG", png_of(camera_photo().resize(0.03)),
       DOCUMENT_RELS},
      {"a photo with a transparent corner", png_of(clear), DOCUMENT_RELS},
      {"relationships that cannot be read", png_of(camera_photo()),
       "<Relationships><Relationship Target=\"media/"},
  };
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<ZipItem> items = word_package(row.document_rels);
    items[5].data = row.png;
    const std::string input = dir.file("report.docx");
    const std::string output = dir.file("report_compressed.docx");
    testing::write_zip(input, items);
    std::vector<std::string> log;
    compress_office(
        {input, output, converting(), [&](const std::string& line) { log.push_back(line); }});
    const std::vector<ZipItemRead> out = testing::read_zip(output);
    EXPECT_TRUE(is_png(entry_data(out, "word/media/photo.png")));
    EXPECT_THAT(entry_names(out), Not(Contains("word/media/photo_2.jpeg")));
    // Byte for byte the input's types: with no photo converted, not even a Default for JPEG may be
    // added.
    EXPECT_EQ(entry_data(out, "[Content_Types].xml"), TYPES);
    EXPECT_THAT(log, Not(Contains(HasSubstr("now the JPEG"))));
  }
}

// Every option that meets convert_photos on an Office package, through the engine's entry: the
// photo ends as a JPEG part and nothing in the copy names what is not there.
TEST(ConvertPhotos, MeetsEveryOtherOption) {
  struct Row {
    const char* what;
    // A plain function pointer is enough because the lambdas in the rows capture nothing; one with
    // a capture would not convert to it.
    void (*set)(CompressSettings&);
    std::vector<std::string> media;  // the copy's media entries
  };
  const std::vector<Row> rows = {
      // The photo's second copy and the smaller one that nothing names are photos too.
      {"alone",
       [](CompressSettings&) {},
       {"photo_2.jpeg", "again.jpeg", "photo.jpeg", "shot.png", "chart.png", "orphan.jpeg"}},
      // The photo stored twice becomes one JPEG part; the picture nothing names goes.
      {"deep",
       [](CompressSettings& s) { s.deep = true; },
       {"photo_2.jpeg", "photo.jpeg", "shot.png", "chart.png"}},
      {"never larger",
       [](CompressSettings& s) { s.never_larger = true; },
       {"photo_2.jpeg", "again.jpeg", "photo.jpeg", "shot.png", "chart.png", "orphan.jpeg"}},
      {"strip private and keep metadata",
       [](CompressSettings& s) {
         s.strip_private = true;
         s.keep_metadata = true;
       },
       {"photo_2.jpeg", "again.jpeg", "photo.jpeg", "shot.png", "chart.png", "orphan.jpeg"}},
      {"fit to 150 dpi",
       [](CompressSettings& s) { s.fit_dpi = 150; },
       {"photo_2.jpeg", "again.jpeg", "photo.jpeg", "shot.png", "chart.png", "orphan.jpeg"}},
      {"a target size below the first pass, with deep and never larger",
       [](CompressSettings& s) {
         s.target_size = 120'000;
         s.deep = true;
         s.never_larger = true;
       },
       {"photo_2.jpeg", "photo.jpeg", "shot.png", "chart.png"}},
  };
  TempDir dir;
  // Stands in for `DOCUMENT_RELS`: `rId2` now names a second part, `again.png`, instead of the
  // photo by its absolute path. The five ids stay, as the document's text refers to them.
  std::vector<ZipItem> items = word_package(rels_of(image_relationship("rId1", "media/photo.png") +
                                                    image_relationship("rId2", "media/again.png") +
                                                    image_relationship("rId3", "media/photo.jpeg") +
                                                    image_relationship("rId4", "media/shot.png") +
                                                    image_relationship("rId5", "media/chart.png")));
  // Puts the same bytes right behind the photo, ahead of `photo.jpeg`, which fixes the media order
  // the rows expect. The new item is complete before `insert` moves the elements, so reading
  // `items[5]` in the argument is sound.
  items.insert(items.begin() + 6, zip_item("word/media/again.png", items[5].data));
  // No relationship names this half-size photo, which is what makes it removable with deep.
  items.push_back(zip_item("word/media/orphan.png", png_of(camera_photo().resize(0.5))));
  const std::string input = dir.file("report.docx");
  testing::write_zip(input, items);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Starts afresh for each row, so an option set by one row does not carry over into the next.
    CompressSettings settings = converting();
    row.set(settings);
    const std::string output = dir.file(std::string(row.what) + ".docx");
    const CompressionResult result = compress_file_to(input, output, settings);
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_FALSE(result.kept_original);
    const std::vector<ZipItemRead> out = testing::read_zip(output);
    std::vector<std::string> media;
    for (const std::string& name : entry_names(out)) {
      // 11 is the length of `word/media/`. The comparison below covers the order of the names as
      // well as the names.
      if (name.starts_with("word/media/")) media.push_back(name.substr(11));
    }
    EXPECT_EQ(media, row.media);
    EXPECT_TRUE(is_jpeg(entry_data(out, "word/media/photo_2.jpeg")));
    EXPECT_THAT(dangling(out), ElementsAre());
    if (settings.target_size > 0) {
      EXPECT_LE(result.new_size, settings.target_size);
    }
  }
}

TEST(ConvertPhotos, LibreOfficeAndZipfileReadTheCopyAsTheOriginal) {
  TRELVO_NEEDS(testing::have_program("soffice"), "LibreOffice (soffice) is not installed");
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string input = folder + "/report.docx";
  const std::string output = folder + "/copy/report.docx";
  // Both documents are called `report.docx`, and LibreOffice names its output after the source, so
  // the two PDFs need separate folders to keep one from replacing the other.
  std::filesystem::create_directories(folder + "/copy");
  testing::write_zip(input, word_package());
  CompressSettings settings = converting();
  settings.quality = 85;
  compress_office({input, output, settings, {}});

  int status = 0;
  // `testzip` reads each entry and checks its CRC, returning None when none is bad. A failed
  // assertion makes Python exit with a non-zero status, and `2>&1` brings its traceback into
  // `listed`, where the check below prints it.
  const std::string listed = testing::command_output(
      "/usr/bin/python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "print(\" \".join(z.namelist()))' '" +
          output + "' 2>&1",
      status);
  ASSERT_EQ(status, 0) << listed;
  EXPECT_THAT(listed, HasSubstr("word/media/photo_2.jpeg"));
  EXPECT_THAT(listed, Not(HasSubstr("photo.png")));

  const std::string before = testing::libreoffice_convert(folder, input, "pdf");
  const std::string after = testing::libreoffice_convert(folder + "/copy", output, "pdf");
  for (int page = 0; page < testing::pdf_page_count(before); ++page) {
    SCOPED_TRACE(page);
    const VImage shown_before = testing::render_page(before, page, 50);
    const VImage shown_after = testing::render_page(after, page, 50);
    // PSNR compares pixel with pixel, so pages of unequal size have to stop the test before it is
    // taken.
    ASSERT_EQ(shown_before.width(), shown_after.width());
    ASSERT_EQ(shown_before.height(), shown_after.height());
    if (page == 0) {
      // A blank white page averages 255. Without this check, two renders that both lost their
      // pictures would agree perfectly and pass.
      EXPECT_LT(shown_before.avg(), 250.0) << "the pictures are drawn at all";
    }
    EXPECT_GT(testing::psnr(shown_before, shown_after), 30.0);
  }
}

// In a PDF, which turns its pictures into JPEG without the option: a losslessly stored photo
// still becomes a JPEG, a losslessly stored screenshot keeps its stored data, and a screenshot
// already stored as JPEG is re-encoded as without the option.
TEST(ConvertPhotos, APdfKeepsItsLosslessScreenshotsAndStillTurnsPhotosIntoJpeg) {
  TempDir dir;
  const std::string input = dir.file("slides.pdf");
  const VImage photo = camera_photo();
  const VImage shot = screenshot();
  // A PNG's image data is a zlib stream whose rows each begin with a filter byte, which is what
  // FlateDecode with Predictor 15 expects, so it can be stored without re-encoding. Colors and
  // Columns have to match the picture: the photo's rows are 1 + 3 * 450 = 1351 bytes, and a wrong
  // width would shift each row after the first. It holds for 8-bit RGB PNGs without interlacing.
  const auto predicted = [](const VImage& image) {
    return "<</Type/XObject/Subtype/Image/Width " + std::to_string(image.width()) + "/Height " +
           std::to_string(image.height()) +
           "/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/FlateDecode"
           "/DecodeParms<</Predictor 15/Colors 3/Columns " +
           std::to_string(image.width()) + ">>>>";
  };
  testing::PdfBuilder pdf;
  const int photo_image = pdf.add_stream(predicted(photo), testing::png_image_data(png_of(photo)));
  const int shot_image = pdf.add_stream(predicted(shot), testing::png_image_data(png_of(shot)));
  const int shot_jpeg = pdf.add_jpeg(testing::jpeg_bytes(64, 64), 64, 64, 3);
  // The order sets the page numbers used below: page 0 holds the photo, page 1 the lossless
  // screenshot, page 2 the JPEG.
  for (const int image : {photo_image, shot_image, shot_jpeg}) pdf.add_image_page(image);
  pdf.save(input);
  // Read back from the saved file in its stored, still compressed form, as the yardstick for the
  // copy's stream.
  const std::string stored_shot = testing::pdf_raw_stream(input, shot_image);

  for (const bool convert : {false, true}) {
    SCOPED_TRACE(convert);
    CompressSettings settings = testing::settings_of(60, 0);
    settings.convert_photos = convert;
    const std::string output = dir.file(convert ? "converted.pdf" : "default.pdf");
    const CompressionResult result = compress_file_to(input, output, settings);
    ASSERT_TRUE(result.success) << result.error.value_or("");
    const auto filter_on = [&](int page) {
      const std::vector<testing::PdfImageInfo> images = testing::pdf_page_images(output, page);
      // A page with another number of images gives that number in brackets, such as `(2)`, so the
      // comparison fails with a readable value instead of indexing an empty list.
      return images.size() == 1 ? images[0].filter : "(" + std::to_string(images.size()) + ")";
    };
    EXPECT_EQ(filter_on(0), "DCTDecode");
    EXPECT_EQ(filter_on(1), convert ? "FlateDecode" : "DCTDecode");
    EXPECT_EQ(filter_on(2), "DCTDecode");
    if (convert) {
      // Looks the object number up in the copy, since writing a new file may number its objects
      // differently from the input.
      const int kept = testing::pdf_page_images(output, 1)[0].num;
      // With a peak of 255, 60 dB is a mean squared error of about 0.065, far stricter than the 30
      // dB (about 65) used where pictures are re-encoded.
      EXPECT_GT(testing::psnr(testing::render_page(input, 1), testing::render_page(output, 1)),
                60.0)
          << "the screenshot is drawn as stored, pixel for pixel";
      // Equal length goes with the render check above: that one compares the pixels, this one
      // shows that the compressed stream has neither grown nor shrunk.
      EXPECT_EQ(testing::pdf_raw_stream(output, kept).size(), stored_shot.size());
    }
  }
}

}  // namespace
}  // namespace trelvo
