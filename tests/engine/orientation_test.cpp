// Copies show the way their originals show: one photo stored with each of the eight EXIF
// orientations in every format that carries one, written by Pillow (HEIF by heif-enc), copied
// with the options that reach the encoders, and judged by Pillow's exif_transpose of both files
// (HEIF by heif-convert's decoding, which applies the file's own transforms).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/private_inputs.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"
#include "trelvo/engine/compress.h"

namespace trelvo {
namespace {

using testing::shell;
using testing::TempDir;

// One line for each pair of original and copy.
std::string shown_against(const std::string& pairs) {
  return testing::command_output("/usr/bin/python3 '" + std::string(TRELVO_TEST_SOURCE_DIR) +
                                 "/shown_alike.py' " + pairs);
}

TEST(Orientation, EveryCopyShowsAsItsOriginalWhateverTheOptions) {
  TRELVO_NEEDS(testing::have_program("heif-enc") && testing::have_program("heif-convert"),
               "libheif's tools missing");
  TempDir dir;
  // The photo's stored pixels under every tag, so that a copy turned wrongly or twice shows.
  shell(
      "/usr/bin/python3 -c 'import sys; from PIL import Image\n"
      "photo = Image.open(sys.argv[1]).convert(\"RGB\").reduce(3)\n"
      "for n in range(1, 9):\n"
      "  exif = Image.Exif(); exif[0x112] = n\n"
      "  for ext in (\"jpg\", \"png\", \"webp\"):\n"
      "    photo.save(\"%s/o%d.%s\" % (sys.argv[2], n, ext), exif=exif.tobytes())\n"
      "  photo.save(\"%s/o%d.tif\" % (sys.argv[2], n), tiffinfo={0x112: n})' '" +
      testing::fixture("jpeg/Landscape_6.jpg") + "' '" + dir.path().string() + "'");
  shell("heif-enc -q 60 -o '" + dir.file("o6.heic") + "' '" + dir.file("o6.jpg") + "'");

  CompressSettings plain;
  CompressSettings lossless;  // a small PNG without a size limit is re-encoded losslessly
  lossless.max_size = 0;
  CompressSettings private_and_bounded;
  private_and_bounded.strip_private = true;
  private_and_bounded.never_larger = true;
  private_and_bounded.target_size = 8 * 1024;
  for (const CompressSettings& settings : {plain, lossless, private_and_bounded}) {
    std::vector<std::string> inputs = {"o6.heic"};
    for (int n = 1; n <= 8; ++n) {
      for (const char* ext : {"jpg", "png", "webp", "tif"}) {
        inputs.push_back("o" + std::to_string(n) + "." + ext);
      }
    }
    SCOPED_TRACE("max " + std::to_string(settings.max_size) + " target " +
                 std::to_string(settings.target_size));
    std::string pairs;
    std::string expected;
    for (const std::string& name : inputs) {
      const CompressionResult result = compress_file(dir.file(name), settings, nullptr);
      ASSERT_TRUE(result.success) << name << ": " << result.error.value_or("");
      pairs += "'" + dir.file(name) + "' '" + *result.output + "' ";
      expected += name + ": alike\n";
    }
    std::string shown;
    std::string line;
    std::istringstream lines(shown_against(pairs));
    for (std::size_t i = 0; i < inputs.size() && std::getline(lines, line); ++i) {
      shown += inputs[i] + ": " + line + "\n";
    }
    EXPECT_EQ(shown, expected);
  }
}

// An Office package's pictures go through the same encoders: its PNG copies are turned too, and
// its JPEG copies keep their tag, as the pictures a document shows.
TEST(Orientation, AnOfficePackagesPicturesShowAsTheirOriginals) {
  TempDir dir;
  shell(
      "/usr/bin/python3 -c 'import sys; from PIL import Image\n"
      "photo = Image.open(sys.argv[1]).convert(\"RGB\").reduce(3)\n"
      "exif = Image.Exif(); exif[0x112] = 6\n"
      "for ext in (\"jpg\", \"png\"):\n"
      "  photo.save(\"%s/o6.%s\" % (sys.argv[2], ext), exif=exif.tobytes())' '" +
      testing::fixture("jpeg/Landscape_6.jpg") + "' '" + dir.path().string() + "'");
  const std::string docx = dir.file("shown.docx");
  shell("cd '" + dir.path().string() +
        "' && /usr/bin/python3 -c 'import zipfile\n"
        "with zipfile.ZipFile(\"shown.docx\", \"w\") as z:\n"
        "  z.writestr(\"[Content_Types].xml\", \"<Types/>\")\n"
        "  z.writestr(\"word/document.xml\", \"<w:document/>\")\n"
        "  z.write(\"o6.jpg\", \"word/media/image1.jpg\")\n"
        "  z.write(\"o6.png\", \"word/media/image2.png\")'");
  const CompressionResult result = compress_file(docx, CompressSettings{}, nullptr);
  ASSERT_TRUE(result.success) << result.error.value_or("");
  testing::unpack(*result.output, dir.file("copy"));
  EXPECT_EQ(shown_against("'" + dir.file("o6.jpg") + "' '" +
                          dir.file("copy/word/media/image1.jpg") + "' '" + dir.file("o6.png") +
                          "' '" + dir.file("copy/word/media/image2.png") + "'"),
            "alike\nalike\n");
}

}  // namespace
}  // namespace trelvo
