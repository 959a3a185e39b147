// With strip_private, what names people, places and cameras leaves the copies while
// orientation, colour profile, copyright and artist stay: inputs from a real camera photo that
// ImageMagick shrank and exiftool, LibreOffice and mutool filled, copies read by exiftool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "tests/engine/pdf_fixtures.h"
#include "tests/engine/private_inputs.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"
#include "trelvo/engine/compress.h"
#include "xml_fields.h"

namespace trelvo {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;

using testing::A98_PROFILE;
using testing::CAMERA_PHOTO;
using testing::same_pixels;
using testing::shell;
using testing::tags_of;

// The editing is textual, so the forms writers use are what it must get right.
TEST(XmlFields, RemovesListedElementsAndAttributesWhateverTheirPrefix) {
  struct Row {
    const char* in;
    const char* out;
  };
  // Each row pins one rule. Names are compared whole and with their case, so creatorTool and
  // Companyname stay though creator, CreatorTool and Company are listed. A listed element goes
  // with everything nested in it, and the text behind its end tag stays. In the attribute row the
  // ">" inside "W > 1" must not end the tag, and the blank before a removed attribute goes with
  // it.
  const Row rows[] = {
      {"<cp:p><dc:creator>Jane</dc:creator><dc:title>T</dc:title></cp:p>",
       "<cp:p><dc:title>T</dc:title></cp:p>"},
      {"<p><creator/><x:creator a='1'/><creatorTool>k</creatorTool></p>",
       "<p><creatorTool>k</creatorTool></p>"},
      {"<d:creator><rdf:Seq><rdf:li>J</rdf:li></rdf:Seq></d:creator>x", "x"},
      {"<rdf:Description xmp:CreatorTool=\"W > 1\" pdf:Producer='L' dc:format=\"pdf\"/>",
       "<rdf:Description dc:format=\"pdf\"/>"},
      {"<a>2 &lt; 3</a><Company>Acme</Company><Companyname>k</Companyname>",
       "<a>2 &lt; 3</a><Companyname>k</Companyname>"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(without_xml_fields(row.in, {"creator", "Producer", "CreatorTool", "Company"}),
              row.out)
        << row.in;
  }
  // A listed element without its end tag gives no place to stop cutting, so the call must throw
  // rather than return a text cut at a guess.
  EXPECT_THROW(without_xml_fields("<p><dc:creator>Jane</p>", {"creator"}), std::runtime_error);
}

TEST(XmlFields, GivesListedAttributesAndTextElementsTheirNewValue) {
  struct Row {
    const char* in;
    const char* out;
  };
  // Values are replaced in place: prefix, quote style and the other attributes stay as written. An
  // empty pair of tags is given the new text, while a self-closing element stays as it is. The
  // last row holds look-alikes, in a comment, in a processing instruction and inside another
  // attribute's value, which must come back unchanged.
  const Row rows[] = {
      {"<w:comment w:id=\"0\" w:author=\"Jane Roe\" w:initials='JR'>x</w:comment>",
       "<w:comment w:id=\"0\" w:author=\"Author\" w:initials='A'>x</w:comment>"},
      {"<authors><author>Jane</author><x:author/><author></author></authors>",
       "<authors><author>Author</author><x:author/><author>Author</author></authors>"},
      // An element that holds others keeps them: only text gives way.
      {"<author><b>Jane</b></author><authorship>k</authorship>",
       "<author><b>Jane</b></author><authorship>k</authorship>"},
      {"<!-- author='Jane' --><?pi author='J'?><p a=\"author='J'\"/>",
       "<!-- author='Jane' --><?pi author='J'?><p a=\"author='J'\"/>"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(with_xml_values(row.in, {{"author", "Author"}, {"initials", "A"}}), row.out)
        << row.in;
  }
}

// Makes the private photos in a temporary folder and compresses them with strip_private set.
// GoogleTest builds a new fixture for each test, so files and log lines are not shared between
// tests. The builders also write thumb.jpg and source.jpg into that folder, so tests should use
// other names for their own files.
class PrivateMetadata : public ::testing::Test {
 protected:
  void SetUp() override {
    TRELVO_NEEDS(testing::have_program("exiftool") && testing::have_program("convert"),
                 "exiftool or ImageMagick missing");
    // A stream converts to true once its file is open, so this asks whether both files can be
    // read, not only whether they exist.
    TRELVO_NEEDS(std::ifstream(CAMERA_PHOTO) && std::ifstream(A98_PROFILE),
                 "the camera photo or the press profile is not installed");
  }

  // Noise coded at a low quality, with the private photo's metadata: it grows when re-encoded.
  std::string growing_photo(const std::string& name) {
    const std::string photo = dir_.file(name);
    // The fixed seed makes the noise repeatable. At quality 15 the file is small for its 1000 x
    // 750 pixels, so coding it again at a higher quality such as 90 needs more bytes.
    shell("convert -seed 3 -size 1000x750 plasma: -quality 15 '" + photo + "'");
    // The tags come from a complete private photo made for this purpose, while the pixels stay the
    // noise just written. With -all:all exiftool puts each tag back into the group it came from,
    // so that EXIF, IPTC and XMP are all present here too.
    shell("exiftool -q -overwrite_original -TagsFromFile '" + private_photo("source.jpg") +
          "' -all:all -ICC_Profile -ThumbnailImage '" + photo + "'");
    return photo;
  }

  // A camera photo (EXIF, maker notes) with everything a phone and an editor add.
  std::string private_photo(const std::string& name) {
    const std::string photo = dir_.file(name);
    const std::string thumb = dir_.file("thumb.jpg");
    // The thumbnail must exist before the exiftool call below embeds it. It is stripped so that it
    // brings no metadata of its own; the photo in the next line is not, as the camera's EXIF and
    // maker notes have to survive the resizing.
    shell(std::string("convert ") + CAMERA_PHOTO + " -resize 160x -strip '" + thumb + "'");
    shell(std::string("convert ") + CAMERA_PHOTO + " -resize 900x '" + photo + "'");
    // "<=" makes exiftool read a value from a file, which is how the profile and the thumbnail get
    // in. "#" sets Orientation by its number, and tags_of prints numbers too, so the checks look
    // for 6. Arguments with spaces, brackets or "<" are quoted for the shell.
    shell(
        "exiftool -q -overwrite_original -GPSLatitude=48.8584 -GPSLatitudeRef=N "
        "-GPSLongitude=2.2945 -GPSLongitudeRef=E '-Copyright=(c) Jane Roe (Studio)' "
        "-Artist='Jane Roe' -Orientation#=6 '-ICC_Profile<=" +
        std::string(A98_PROFILE) +
        "' -XMP-xmpMM:HistoryAction=saved -XMP-xmpMM:HistorySoftwareAgent='Editor 1' "
        "-SerialNumber=SN-4471 -LensSerialNumber=LSN-9902 -OwnerName='Jane Owner' "
        "'-DateTimeOriginal=2024:05:06 07:08:09' '-XMP-dc:Description=Dune at noon' "
        "'-IPTC:Caption-Abstract=Dune caption' "
        "-XMP-photoshop:City=Paris -IPTC:By-line='Jane Roe' '-ThumbnailImage<=" +
        thumb + "' '" + photo + "'");
    return photo;
  }

  // The settings are a copy, so strip_private is switched on here without touching the caller's. A
  // test that needs it off has to call compress_file itself. Clearing the lines first leaves
  // lines_ with the messages of the latest run alone.
  CompressionResult compress(const std::string& input, CompressSettings settings) {
    settings.strip_private = true;
    lines_.clear();
    return compress_file(input, settings, [&](const std::string& l) { lines_.push_back(l); });
  }

  TempDir dir_;
  std::vector<std::string> lines_;
};

// Takes the listing made by tags_of, whose column padding the strings repeat exactly. Keep both in
// step: a string with the wrong padding would be found nowhere, and its absence check would then
// pass whatever the copy holds.
void expect_private_gone_and_rights_kept(const std::string& tags) {
  for (const char* gone : {"GPSLatitude", "GPSLongitude", "[IFD0]          Make",
                           "[IFD0]          Model", "[Canon]", "MakerNote", "ThumbnailImage",
                           "[IFD1]", "History", "[XMP-photoshop]", "[IPTC]", "By-line", "Paris"}) {
    EXPECT_THAT(tags, Not(HasSubstr(gone))) << gone;
  }
  // These checks also keep an empty listing from passing, which the absence checks above would
  // accept. They name no group, since a tag may sit in a different one from format to format.
  EXPECT_THAT(tags, HasSubstr("Orientation                     : 6"));
  EXPECT_THAT(tags, HasSubstr("Copyright                       : (c) Jane Roe (Studio)"));
  EXPECT_THAT(tags, HasSubstr("Artist                          : Jane Roe"));
  EXPECT_THAT(tags, HasSubstr("ProfileDescription              : Artifex Software A98"));
}

TEST_F(PrivateMetadata, PicturesLoseCameraLocationThumbnailAndHistoryButKeepRights) {
  const std::string input = private_photo("photo.jpg");
  // The input has to hold the private tags to begin with. Otherwise a tag that exiftool did not
  // write would look like one that compression removed.
  ASSERT_THAT(tags_of(input), HasSubstr("[Canon]"));
  ASSERT_THAT(tags_of(input), HasSubstr("GPSLatitude"));
  ASSERT_THAT(tags_of(input), HasSubstr("ThumbnailImage"));
  // The same photo as the other encoders that carry rights take it: WebP in its EXIF, TIFF in
  // its own tags, which exiftool fills from the EXIF.
  std::vector<std::string> files = {input};
  for (const char* name : {"photo.webp", "photo.tif"}) {
    files.push_back(dir_.file(name));
    shell("convert '" + input + "' '" + files.back() + "'");
    shell("exiftool -q -overwrite_original -TagsFromFile '" + input + "' -all:all '" +
          files.back() + "'");
    // The filled file is checked again for each format, as a tag that the format did not take
    // would make the later check on its copy empty.
    ASSERT_THAT(tags_of(files.back()), HasSubstr("GPSLatitude"));
    ASSERT_THAT(tags_of(files.back()), HasSubstr("Artist"));
  }

  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const CompressionResult result = compress(file, {});
    ASSERT_TRUE(result.success) << result.error.value_or("");
    expect_private_gone_and_rights_kept(tags_of(*result.output));
  }
}

// A small photo coded at a low quality grows when re-encoded: with never_larger its own bytes
// are the copy, without the camera's maker notes and all else that is private, pixels untouched.
TEST_F(PrivateMetadata, APictureThatWouldGrowKeepsItsOwnBytesWithoutTheirPrivateSegments) {
  const std::string input = growing_photo("low.jpg");
  ASSERT_THAT(tags_of(input), HasSubstr("[Canon]"));
  CompressSettings settings;
  // Far above the quality 15 the noise was coded at, so the re-encoded picture is the larger one
  // and never_larger has to fall back on the stored bytes.
  settings.quality = 90;
  settings.never_larger = true;
  const CompressionResult result = compress(input, settings);
  ASSERT_TRUE(result.success) << result.error.value_or("");
  // The pixels' data are the same, so the copy is smaller by just the metadata removed. For the
  // same reason it does not count as the kept original: its bytes differ from the input's.
  EXPECT_LT(result.new_size, result.orig_size);
  EXPECT_FALSE(result.kept_original);
  EXPECT_THAT(lines_, Contains(HasSubstr("keeps the original's bytes without their private")));
  expect_private_gone_and_rights_kept(tags_of(*result.output));
  // Re-encoding would have changed the decoded pixels, so equality shows that the stored picture
  // data were used. The colour profile is compared as well.
  EXPECT_TRUE(same_pixels(input, *result.output));
}

// With keep_metadata, a camera photo's date taken, camera and captions reach every copy whose
// format carries them (the help says which), its thumbnail and old pixel size never do, and with
// strip_private as well its location, serial numbers, owner, maker notes and history go.
TEST_F(PrivateMetadata, KeptMetadataReachTheCopiesLessThumbnailsAndWhatPrivacyTakes) {
  TRELVO_NEEDS(testing::have_program("heif-enc"), "libheif's encoder missing");
  const std::string jpeg = private_photo("photo.jpg");
  std::vector<std::string> inputs = {jpeg};
  // The order matters: small.png becomes inputs[3], from which the HEIC file is made below. Its
  // first letter also selects the narrower width.
  for (const char* name : {"photo.webp", "photo.tif", "small.png"}) {
    inputs.push_back(dir_.file(name));
    // A small PNG without a size limit is re-encoded losslessly, by the saver that carries EXIF.
    shell("convert '" + jpeg + "' -resize " + (name[0] == 's' ? "240x" : "480x") + " '" +
          inputs.back() + "'");
    shell("exiftool -q -overwrite_original -TagsFromFile '" + jpeg + "' -all:all '" +
          inputs.back() + "'");
  }
  inputs.push_back(dir_.file("photo.heic"));
  shell("heif-enc -q 50 -o '" + inputs.back() + "' '" + inputs[3] + "'");
  ASSERT_THAT(tags_of(jpeg), HasSubstr("ThumbnailImage                  :"));
  ASSERT_THAT(tags_of(jpeg), HasSubstr("GPSLatitude"));

  const std::vector<std::string> camera = {
      "DateTimeOriginal                : 2024:05:06 07:08:09",
      "[IFD0]          Make                            : Canon"};
  const std::vector<std::string> described = {
      "[XMP-dc]        Description                     : Dune at noon"};
  const std::vector<std::string> captioned = {
      "[IPTC]          Caption-Abstract                : Dune caption"};
  // Checked only when strip_private is on. The whole "[IPTC]" group is listed, so a caption that
  // keep_metadata would carry has to go as well.
  const std::vector<std::string> private_fields = {
      "GPSLatitude", "SerialNumber", "Jane Owner", "[Canon]", "History", "Paris", "[IPTC]"};
  struct Row {
    const char* input;
    std::vector<std::vector<std::string>> kept;  // what reaches the copy
  };
  // An empty list means that nothing is expected to reach the copy, and it also turns on the check
  // below that no date did. TIFF is held to the camera's make alone, without the date taken.
  const Row rows[] = {
      {"photo.jpg", {camera, described, captioned}},
      {"photo.webp", {camera, described}},
      {"small.png", {camera}},
      {"photo.tif", {{"[IFD0]          Make                            : Canon"}, described}},
      {"photo.heic", {}},
  };
  // Bounded: a copy kept within a target size, or by never_larger as its input's own bytes, which
  // then hold what strip_private leaves and no more.
  enum class Also { kNothing, kStripPrivate, kStripPrivateBounded };
  for (const Also also : {Also::kNothing, Also::kStripPrivate, Also::kStripPrivateBounded}) {
    const bool strip = also != Also::kNothing;
    const bool bounded = also == Also::kStripPrivateBounded;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.input) + (strip ? " with strip_private" : "") +
                   (bounded ? ", never_larger and a target size" : ""));
      CompressSettings settings;
      settings.keep_metadata = true;
      settings.strip_private = strip;
      settings.max_size = 0;
      settings.never_larger = bounded;
      settings.target_size = bounded ? 40 * 1024 : 0;
      // Called directly, as the fixture's compress would switch strip_private on and the runs
      // without it would test nothing.
      const CompressionResult result =
          compress_file(dir_.file(row.input), settings, [](const std::string&) {});
      ASSERT_TRUE(result.success) << result.error.value_or("");
      EXPECT_LE(result.new_size, result.orig_size);
      const std::string tags = tags_of(*result.output);
      // A bounded run promises none of the fields, so its list is empty. decltype(row.kept){}
      // gives both branches the same type; the result is a temporary, which the range-for keeps
      // alive for the whole loop.
      for (const std::vector<std::string>& group : bounded ? decltype(row.kept){} : row.kept) {
        for (const std::string& kept : group) {
          // Captions are in the IPTC group, which strip_private removes as a whole, so expecting
          // them here would contradict private_fields.
          if (strip && kept.starts_with("[IPTC]")) continue;
          EXPECT_THAT(tags, HasSubstr(kept));
        }
      }
      // Bounded copies are left out, because one that holds its input's own bytes shows what
      // strip_private leaves and not what the encoder carries.
      if (row.kept.empty() && !bounded) {
        EXPECT_THAT(tags, Not(HasSubstr("DateTimeOriginal")));
      }
      // With its padding and colon the string matches a tag of exactly this name. The check for
      // "[IFD1]" below covers the directory that describes a thumbnail.
      EXPECT_THAT(tags, Not(HasSubstr("ThumbnailImage                  :")));
      EXPECT_THAT(tags, Not(HasSubstr("[IFD1]")));
      if (std::string(row.input) == "small.png") {
        // Its pixels are turned, so that its EXIF must not turn them again.
        EXPECT_THAT(tags, Not(HasSubstr("Orientation                     : 6")));
      }
      // The tag may be missing, but where it is present it must give the copy's own width, not
      // that of the picture it was taken from. Pillow prints for instance "480 360", and the part
      // before the blank, "480", is what the tag is compared with.
      if (tags.find("ExifImageWidth") != std::string::npos) {
        const std::string size = testing::command_output(
            "/usr/bin/python3 -c 'import sys; from PIL import Image; "
            "print(\"%d %d\" % Image.open(sys.argv[1]).size)' '" +
            *result.output + "'");
        const std::string width = size.substr(0, size.find(' '));
        EXPECT_THAT(tags, HasSubstr("ExifImageWidth                  : " + width));
      }
      if (strip) {
        for (const std::string& gone : private_fields) EXPECT_THAT(tags, Not(HasSubstr(gone)));
      } else if (std::string(row.input) == "photo.jpg") {
        // The counterpart of the checks above: without strip_private the location and serial
        // number do reach the copy, so it is that setting, not the re-encoding, that removes them.
        EXPECT_THAT(tags, HasSubstr("GPSLatitude"));
        EXPECT_THAT(tags, HasSubstr("SerialNumber"));
      }
    }
  }
}

// A flat OpenDocument text is one XML file, so a test can write it as a string. This part leaves
// office:document open, and whoever adds the body has to close it. The title is there to survive,
// the two author fields to go.
const char* const FLAT_TEXT_HEAD =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
    R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" )"
    R"(xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" )"
    R"(xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" )"
    R"(xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.2" )"
    R"(office:mimetype="application/vnd.oasis.opendocument.text">)"
    R"(<office:meta><dc:title>Site visit</dc:title><dc:creator>Jane Roe</dc:creator>)"
    R"(<meta:initial-creator>Jane Roe</meta:initial-creator></office:meta>)";

// LibreOffice writes the text's authors into the package's properties and the PDF's information;
// its photo is the private one, and a second, small one would grow, so that never_larger would
// keep its stored bytes.
class PrivateDocument : public PrivateMetadata {
 protected:
  void SetUp() override {
    PrivateMetadata::SetUp();
    // A skip or fatal failure in the base's SetUp returns from that function only. Without this
    // check the photos would be made with programs or files that are missing.
    if (IsSkipped() || HasFatalFailure()) return;
    TRELVO_NEEDS(testing::have_program("soffice"), "LibreOffice missing");
    const std::string photo = private_photo("photo.jpg");
    growing_photo("low.jpg");
    // Puts a picture into the document as base64 text inside its own paragraph; -w0 keeps the
    // encoded data on one line.
    const auto frame = [&](const std::string& picture) {
      return "<text:p><draw:frame text:anchor-type=\"as-char\" svg:width=\"8cm\" "
             "svg:height=\"12cm\"><draw:image><office:binary-data>" +
             testing::command_output("base64 -w0 '" + picture + "'") +
             "</office:binary-data></draw:image></draw:frame></text:p>";
    };
    // Exactly two pictures go in, the private photo and the one that grows, and the tests below
    // count on finding two in the package.
    testing::write_bytes(dir_.file("report.fodt"),
                         std::string(FLAT_TEXT_HEAD) + "<office:body><office:text>" + frame(photo) +
                             frame(dir_.file("low.jpg")) +
                             "</office:text></office:body></office:document>");
  }

  std::string converted(const std::string& format) {
    return testing::libreoffice_convert(utf8_of(dir_.path()), dir_.file("report.fodt"), format);
  }
};

TEST_F(PrivateDocument, AnOfficePackageLosesItsAuthorsAndItsPicturesTheirPrivateMetadata) {
  const std::string docx = converted("docx");
  ASSERT_THAT(tags_of(docx), HasSubstr("Jane Roe"));
  CompressSettings settings;
  settings.quality = 90;
  settings.never_larger = true;
  const CompressionResult result = compress(docx, settings);
  ASSERT_TRUE(result.success) << result.error.value_or("");
  const std::string tags = tags_of(*result.output);
  EXPECT_THAT(tags, Not(HasSubstr("Jane Roe")));
  EXPECT_THAT(tags, HasSubstr("Title                           : Site visit"));
  // Written for low.jpg, which would grow at quality 90, so that its stored bytes stay and only
  // their metadata are cut.
  EXPECT_THAT(lines_, Contains(HasSubstr("kept as stored without its private metadata")));

  const std::string unpacked = dir_.file("unpacked");
  testing::unpack(*result.output, unpacked);
  const std::vector<std::string> pictures = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(unpacked + "/word/media")) {
      found.push_back(entry.path().string());
    }
    return found;
  }();
  // Without the count, a package whose pictures were lost would pass, as the loop below would have
  // nothing to check.
  ASSERT_EQ(pictures.size(), 2u);
  for (const std::string& picture : pictures) {
    SCOPED_TRACE(picture);
    const std::string picture_tags = tags_of(picture);
    EXPECT_THAT(picture_tags, Not(HasSubstr("GPSLatitude")));
    EXPECT_THAT(picture_tags, Not(HasSubstr("[Canon]")));
    EXPECT_THAT(picture_tags, HasSubstr("Copyright                       : (c) Jane Roe (Studio)"));
  }
}

// The pictures of an Office package are re-encoded by the same encoders as pictures alone.
TEST_F(PrivateDocument, AnOfficePackagesPicturesKeepTheirDateAndCameraButNotTheirLocation) {
  const std::string docx = converted("docx");
  CompressSettings settings;
  settings.keep_metadata = true;
  const CompressionResult result = compress(docx, settings);  // with strip_private
  ASSERT_TRUE(result.success) << result.error.value_or("");
  const std::string unpacked = dir_.file("unpacked");
  testing::unpack(*result.output, unpacked);
  std::vector<std::string> tags;
  for (const auto& entry : std::filesystem::directory_iterator(unpacked + "/word/media")) {
    tags.push_back(tags_of(entry.path().string()));
  }
  ASSERT_EQ(tags.size(), 2u);
  // The photo is re-encoded; the small one keeps its stored bytes without their private parts.
  const auto reencoded = std::find_if(tags.begin(), tags.end(), [](const std::string& t) {
    return t.find("DateTimeOriginal") != std::string::npos;
  });
  // Has to be fatal, since the lines below dereference the iterator.
  ASSERT_NE(reencoded, tags.end());
  EXPECT_THAT(*reencoded, HasSubstr("[IFD0]          Make                            : Canon"));
  EXPECT_THAT(*reencoded,
              HasSubstr("[XMP-dc]        Description                     : Dune at noon"));
  for (const std::string& picture : tags) {
    for (const char* gone : {"GPSLatitude", "SerialNumber", "[Canon]", "ThumbnailImage    "}) {
      EXPECT_THAT(picture, Not(HasSubstr(gone))) << gone;
    }
  }
}

TEST_F(PrivateDocument, APdfKeepsItsTitleAndLosesItsAuthorsInInformationAndXmp) {
  const std::string pdf = converted("pdf");
  // Adds a second record of the same facts in XMP beside the PDF's information, so that both
  // places have to be cleaned. The asserts that follow confirm that the author stands in each of
  // them.
  shell(
      "exiftool -q -overwrite_original -XMP-dc:Creator='Jane Roe' -XMP-dc:Title='Site visit' "
      "-XMP-xmp:CreatorTool='Writer of Jane' -XMP-xmpMM:HistoryAction=saved '" +
      pdf + "'");
  const std::string before = tags_of(pdf);
  ASSERT_THAT(before, HasSubstr("[PDF]           Author                          : Jane Roe"));
  ASSERT_THAT(before, HasSubstr("[XMP-dc]        Creator                         : Jane Roe"));

  const CompressionResult result = compress(pdf, {});
  ASSERT_TRUE(result.success) << result.error.value_or("");
  const std::string after = tags_of(*result.output);
  // The first name alone also catches the XMP creator tool, whose value contains it.
  EXPECT_THAT(after, Not(HasSubstr("Jane")));
  // The group is part of the string, so this looks at the creating program in the PDF's
  // information and not at the XMP field of the same name.
  EXPECT_THAT(after, Not(HasSubstr("[PDF]           Creator")));
  EXPECT_THAT(after, Not(HasSubstr("Producer")));
  EXPECT_THAT(after, Not(HasSubstr("History")));
  EXPECT_THAT(after, HasSubstr("[PDF]           Title                           : Site visit"));
  EXPECT_THAT(after, HasSubstr("[XMP-dc]        Title                           : Site visit"));
  EXPECT_EQ(testing::qpdf_problems(*result.output), "");
  // The pictures may be re-encoded, so the first page need not match bit for bit; it has to stay
  // above 30 dB against the input's page.
  EXPECT_GT(testing::psnr(testing::render_page(pdf, 0), testing::render_page(*result.output, 0)),
            30.0);
}

// What LibreOffice writes of a document's people: its authors, a custom property, and a comment
// (and in the text a tracked change) with its author and initials.
const char* const FLAT_HEAD =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
    R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
    R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" )"
    R"(xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" )"
    R"(xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" )"
    R"(xmlns:officeooo="http://openoffice.org/2009/office" )"
    R"(xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.2" )"
    R"(office:mimetype="application/vnd.oasis.opendocument.)";
// FLAT_HEAD stops inside the mimetype attribute. The kind, such as "text", completes the value,
// and the quote that opens this string closes it. The body element stays open for made to close.
const char* const FLAT_META =
    R"("><office:meta><dc:title>Site visit</dc:title><dc:creator>Jane Roe</dc:creator>)"
    R"(<meta:initial-creator>Jane Roe</meta:initial-creator>)"
    R"(<meta:user-defined meta:name="Client">Acme Secret</meta:user-defined></office:meta>)"
    R"(<office:body>)";
// Apart from its wrapper, because texts and sheets hold a comment in office:annotation and slides
// in officeooo:annotation.
const std::string COMMENT_CONTENT =
    "<dc:creator>Jane Roe</dc:creator><dc:date>2024-01-01T10:00:00</dc:date>"
    "<meta:creator-initials>JR</meta:creator-initials><text:p>A comment</text:p>";
// Built from the string above when the program starts. Within one source file such objects are
// initialised in the order they are defined, so the two must not change places.
const std::string COMMENT = "<office:annotation>" + COMMENT_CONTENT + "</office:annotation>";

class PrivatePackage : public ::testing::Test {
 protected:
  void SetUp() override { TRELVO_NEEDS(testing::have_program("soffice"), "LibreOffice missing"); }

  // Joins the head, kind, properties and body into one flat document, writes it under `name`, and
  // returns the path of LibreOffice's conversion to `format`.
  std::string made(const std::string& name, const std::string& kind, const std::string& body,
                   const std::string& format) {
    testing::write_bytes(dir_.file(name),
                         FLAT_HEAD + kind + FLAT_META + body + "</office:body></office:document>");
    return testing::libreoffice_convert(utf8_of(dir_.path()), dir_.file(name), format);
  }

  TempDir dir_;
};

TEST_F(PrivatePackage, CommentAndChangeAuthorsCustomPropertiesAndCreatingProgramsGo) {
  // The changed region and the marks around "twice" are tied by the id c1; the author of the
  // change is kept in the region, apart from the comment's author.
  const std::string text = std::string(
                               "<office:text><text:tracked-changes><text:changed-region "
                               "text:id=\"c1\"><text:insertion><office:change-info><dc:creator>"
                               "Jane Roe</dc:creator><dc:date>2024-01-01T10:00:00</dc:date>"
                               "</office:change-info></text:insertion></text:changed-region>"
                               "</text:tracked-changes><text:p>Seen <text:change-start "
                               "text:change-id=\"c1\"/>twice<text:change-end "
                               "text:change-id=\"c1\"/>") +
                           COMMENT + "</text:p></office:text>";
  const std::string sheet =
      "<office:spreadsheet><table:table table:name=\"S\"><table:table-row><table:table-cell>" +
      COMMENT +
      "<text:p>1</text:p></table:table-cell></table:table-row></table:table>"
      "</office:spreadsheet>";
  const std::string slide =
      "<office:presentation><draw:page draw:name=\"p1\"><officeooo:annotation svg:x=\"1cm\" "
      "svg:y=\"1cm\">" +
      COMMENT_CONTENT + "</officeooo:annotation></draw:page></office:presentation>";
  const std::string inputs[] = {made("text.fodt", "text", text, "docx"),
                                made("sheet.fods", "spreadsheet", sheet, "xlsx"),
                                made("slide.fodp", "presentation", slide, "pptx")};
  CompressSettings settings;
  settings.strip_private = true;
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    const std::string unpacked_input = input + ".in";
    testing::unpack(input, unpacked_input);
    // Gives the names of the files that hold the pattern, one a line, and an empty string when
    // none does. With -E the bar separates alternatives, so one call can look for several strings.
    const auto files_holding = [](const std::string& pattern, const std::string& folder) {
      return testing::command_output("grep -rlE '" + pattern + "' '" + folder + "' | sort");
    };
    // "omment" without its first letter matches a file name in either case. These three checks
    // make sure the author, the custom property and the program's name are in the input before
    // their absence means anything.
    ASSERT_THAT(files_holding("Jane Roe", unpacked_input), HasSubstr("omment"));
    ASSERT_THAT(files_holding("Acme Secret", unpacked_input), HasSubstr("docProps/custom.xml"));
    ASSERT_THAT(files_holding("LibreOffice", unpacked_input), HasSubstr("docProps/app.xml"));

    const CompressionResult result = compress_file(input, settings, nullptr);
    ASSERT_TRUE(result.success) << result.error.value_or("");
    const std::string unpacked = input + ".out";
    testing::unpack(*result.output, unpacked);
    // One search over the whole unpacked package, so a name left in any file, not only in the
    // properties, fails the test. The two lines below make sure that the comment's text and the
    // title were not lost with it.
    EXPECT_EQ(files_holding("Jane|Roe|JR|Acme|LibreOffice|AppVersion", unpacked), "");
    EXPECT_NE(files_holding("A comment", unpacked), "");
    EXPECT_NE(files_holding("Site visit", unpacked + "/docProps"), "");
  }
  // Word reads the comment and the change as before, by "Author".
  TempDir back;
  // Converts the compressed text back to flat XML, which shows that LibreOffice still opens the
  // package and lets the checks below read comment and change as plain text.
  const std::string text_back =
      testing::libreoffice_convert(utf8_of(back.path()), dir_.file("text_compressed.docx"), "fodt");
  const std::string flat = testing::read_bytes(text_back);
  EXPECT_THAT(flat, HasSubstr("A comment"));
  // The author is replaced and not removed: the element is still there, with the neutral name as
  // its value.
  EXPECT_THAT(flat, HasSubstr("<dc:creator>Author</dc:creator>"));
  EXPECT_THAT(flat, HasSubstr("text:insertion"));
}

}  // namespace
}  // namespace trelvo
