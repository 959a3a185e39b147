// Drawings of pages and pictures for the compare view, and their similarity score checked against
// a numpy implementation of the same SSIM reading the files with PIL.
#include "trelvo/engine/preview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/file_io.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"
#include "trelvo/engine/similarity.h"

namespace trelvo {
namespace {

using testing::command_output;
using testing::shell_quoted;

// The tests below that draw files start from this installed wallpaper, so they need it on the
// machine, along with the command-line tools they call.
const std::string PHOTO = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";

// The script's output is parsed as a number; stod throws if it does not begin with one, so a
// failed script ends the test instead of counting as a score. Both paths are quoted because they
// pass through a shell.
double judged(const std::string& original, const std::string& copy) {
  return std::stod(command_output("/usr/bin/python3 " +
                                  shell_quoted(TRELVO_SOURCE_DIR "/tests/support/ssim_judge.py") +
                                  " " + shell_quoted(original) + " " + shell_quoted(copy)));
}

// The original is drawn at its default size and the copy at exactly that size, since
// structural_similarity throws when the two differ.
double scored(const std::string& original, const std::string& copy) {
  const Preview before = draw_preview(ReadSource(original), {});
  PreviewAsk same;
  same.width = before.pixels.width;
  same.height = before.pixels.height;
  return structural_similarity(before.pixels, draw_preview(ReadSource(copy), same).pixels);
}

// Agreement with the script alone would miss an error common to both, so each score must also fall
// in a range that suits the damage done. The untouched copy must score exactly 1.
TEST(StructuralSimilarity, AgreesWithAnIndependentImplementation) {
  const testing::TempDir dir;
  const struct {
    const char* name;
    const char* original;  // ImageMagick's options that make the original from the photo
    const char* copy;      // and those that make the copy from the original
    double lowest;         // the score expected, within these
    double highest;
  } cases[] = {
      {"same.png", "-resize 900x", "", 1.0, 1.0},
      {"low_quality.jpg", "-resize 900x", "-quality 15", 0.5, 0.95},
      {"blurred.png", "-resize 900x", "-blur 0x6", 0.3, 0.97},
      {"noisy.png", "-resize 900x", "-attenuate 0.6 +noise Gaussian", 0.1, 0.95},
      {"darker.png", "-resize 900x", "-modulate 80", 0.5, 0.99},
      // Past 384 pixels a side both are averaged over blocks first.
      {"large.jpg", "-resize 2000x", "-quality 30", 0.5, 0.999},
      // Smaller than one window: the whole picture is one.
      {"tiny.png", "-resize 9x6!", "-blur 0x1", 0.1, 0.999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The original is saved as PNG whatever the copy's format, as in original_low_quality.jpg.png,
    // so the loss measured comes from the second convert only.
    const std::string original = dir.file(std::string("original_") + c.name + ".png");
    const std::string copy = dir.file(c.name);
    command_output("convert " + shell_quoted(PHOTO) + " " + c.original + " " +
                   shell_quoted(original));
    command_output("convert " + shell_quoted(original) + " " + c.copy + " " + shell_quoted(copy));
    const double ours = scored(original, copy);
    // The tolerance leaves room for the two programs' different decoding and arithmetic.
    EXPECT_NEAR(ours, judged(original, copy), 0.002);
    EXPECT_GE(ours, c.lowest);
    EXPECT_LE(ours, c.highest);
  }
}

// Both buffers hold two pixels, 6 bytes, so comparing lengths would find nothing wrong; only the
// sides tell 2x1 from 1x2.
TEST(StructuralSimilarity, RefusesDrawingsOfDifferentSizes) {
  PreviewPixels a{2, 1, std::vector<unsigned char>(6, 0)};
  PreviewPixels b{1, 2, std::vector<unsigned char>(6, 0)};
  EXPECT_THROW(structural_similarity(a, b), std::invalid_argument);
}

// Orientation 6 asks for a quarter turn, so 300x200 stored pixels are drawn as 200x300. The
// 5000x1000 picture is brought to 4096 wide, and 1000 * 4096 / 5000 = 819.2 is cut to 819;
// shrunk_from then gives the original long side, and is 0 when nothing was shrunk.
TEST(DrawPreview, DrawsAPictureUprightAndFitsOneLargerThanADrawingMayBe) {
  const testing::TempDir dir;
  const struct {
    const char* name;
    const char* options;  // ImageMagick's, from the photo
    const char* tags;     // exiftool's, then
    int width;            // of the drawing
    int height;
    int shrunk_from;
  } cases[] = {
      {"turned.jpg", "-resize 300x200!", "-Orientation=6 -n", 200, 300, 0},
      {"wide.png", "-resize 5000x1000!", "", 4096, 819, 5000},
      {"grey.tif", "-resize 64x48! -colorspace Gray", "", 64, 48, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    command_output("convert " + shell_quoted(PHOTO) + " " + c.options + " " + shell_quoted(path));
    // The tag is added after the conversion, so the stored pixels stay unturned and only the
    // metadata asks for the turn.
    if (*c.tags != '\0') {
      command_output("exiftool -q -overwrite_original " + std::string(c.tags) + " " +
                     shell_quoted(path));
    }
    const Preview drawn = draw_preview(ReadSource(path), {});
    EXPECT_EQ(drawn.count, 1u);
    EXPECT_EQ(drawn.pixels.width, c.width);
    EXPECT_EQ(drawn.pixels.height, c.height);
    // Three bytes a pixel with no padding between rows, for grey sources as well.
    EXPECT_EQ(drawn.pixels.rgb.size(), static_cast<std::size_t>(c.width) * c.height * 3);
    EXPECT_EQ(drawn.shrunk_from, c.shrunk_from);
  }
}

TEST(DrawPreview, DrawsPdfPagesAtTheirResolutionOrTheSizeAsked) {
  const testing::TempDir dir;
  const std::string wide = dir.file("wide.jpg");
  const std::string tall = dir.file("tall.jpg");
  command_output("convert " + shell_quoted(PHOTO) + " -resize 600x " + shell_quoted(wide));
  command_output("convert " + shell_quoted(PHOTO) + " -resize 300x -rotate 90 " +
                 shell_quoted(tall));
  const std::string pdf = dir.file("two.pdf");
  command_output("img2pdf " + shell_quoted(wide) + " " + shell_quoted(tall) + " -o " +
                 shell_quoted(pdf));
  // MuPDF's own tool draws the same page at the same resolution.
  command_output("mutool draw -q -r 150 -o " + shell_quoted(dir.file("page%d.png")) + " " +
                 shell_quoted(pdf) + " 2");
  // mutool counts pages from 1 and PreviewAsk from 0, so page2.png and index 1 are the same page.
  // The PNG goes through draw_preview too, which gives both sides the same pixel layout. No size
  // is asked for, so the equal dimensions also pin the default resolution at 150.
  const Preview shown = draw_preview(ReadSource(dir.file("page2.png")), {});
  PreviewAsk second;
  second.index = 1;
  const Preview page = draw_preview(ReadSource(pdf), second);
  EXPECT_EQ(page.count, 2u);
  EXPECT_EQ(page.pixels.width, shown.pixels.width);
  EXPECT_EQ(page.pixels.height, shown.pixels.height);
  EXPECT_GT(structural_similarity(page.pixels, shown.pixels), 0.99);

  // The copy keeps index 1. 123x77 does not follow the page's shape, so it shows that a requested
  // size is taken literally and the page is stretched to it.
  PreviewAsk sized = second;
  sized.width = 123;
  sized.height = 77;
  const Preview squeezed = draw_preview(ReadSource(pdf), sized);
  EXPECT_EQ(squeezed.pixels.width, 123);
  EXPECT_EQ(squeezed.pixels.height, 77);
  EXPECT_EQ(squeezed.pixels.rgb.size(), 123u * 77u * 3u);

  PreviewAsk third;
  // With two pages the last valid index is 1; one past it must throw rather than draw the nearest
  // page.
  third.index = 2;
  EXPECT_THROW(draw_preview(ReadSource(pdf), third), std::runtime_error);
}

TEST(DrawPreview, ShowsAPackagesPicturesLargestFirst) {
  const testing::TempDir dir;
  const std::string small = dir.file("small.png");
  const std::string large = dir.file("large.jpg");
  command_output("convert " + shell_quoted(PHOTO) + " -resize 60x " + shell_quoted(small));
  command_output("convert " + shell_quoted(PHOTO) + " -resize 800x " + shell_quoted(large));
  const std::string deck = dir.file("deck.pptx");
  // A bare zip with just the entries the test needs. The small picture is written first, so
  // getting the large one first proves sorting rather than archive order, and the text file in the
  // media folder must not be counted.
  command_output(
      "/usr/bin/python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], \"w\")\n"
      "z.writestr(\"[Content_Types].xml\", \"<Types/>\")\n"
      "z.write(sys.argv[2], \"ppt/media/image1.png\")\n"
      "z.write(sys.argv[3], \"ppt/media/image2.jpg\")\n"
      "z.writestr(\"ppt/media/notes.txt\", \"not a picture\")\n"
      "z.close()' " +
      shell_quoted(deck) + " " + shell_quoted(small) + " " + shell_quoted(large));
  const Preview first = draw_preview(ReadSource(deck), {});
  EXPECT_EQ(first.count, 2u);
  EXPECT_EQ(first.part, "ppt/media/image2.jpg");
  EXPECT_EQ(first.pixels.width, 800);
  // A part name picks the picture directly, whatever its place in the order by size.
  PreviewAsk by_name;
  by_name.part = "ppt/media/image1.png";
  EXPECT_EQ(draw_preview(ReadSource(deck), by_name).pixels.width, 60);
  by_name.part = "ppt/media/image3.png";
  try {
    draw_preview(ReadSource(deck), by_name);
    ADD_FAILURE() << "a picture the package lacks was drawn";
  } catch (const std::runtime_error& e) {
    // The error must name the part that was asked for, so that a caller can tell a wrong name from
    // a damaged package.
    EXPECT_NE(std::string(e.what()).find("image3.png"), std::string::npos) << e.what();
  }
}

TEST(DrawPreview, DamagedFilesSayWhy) {
  const testing::TempDir dir;
  const std::string photo = dir.file("cut.jpg");
  // The cut keeps the start of the JPEG, so the file is still recognised by its first bytes and
  // fails later. The PDF and the package likewise open with a valid signature and break off or
  // turn to nonsense after it.
  write_file(photo, read_file(PHOTO).substr(0, 20000));
  const std::string pdf = dir.file("cut.pdf");
  write_file(pdf, "%PDF-1.4\n1 0 obj << /Type /Catalog");
  const std::string deck = dir.file("cut.pptx");
  write_file(deck, "PK\3\4 not a package");
  for (const std::string& path : {photo, pdf, deck}) {
    SCOPED_TRACE(path);
    try {
      draw_preview(ReadSource(path), {});
      ADD_FAILURE() << "a damaged file was drawn";
    } catch (const std::runtime_error& e) {
      // Only the presence of a real message is checked, not its wording, which differs with the
      // library that gave up.
      EXPECT_GT(std::string(e.what()).size(), 10u) << e.what();
    }
  }
}

}  // namespace
}  // namespace trelvo
