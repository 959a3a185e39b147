// Copies made within a target size, judged on documents that LibreOffice made from photos: the
// copy's size against the target, its pages rendered beside the original's, and the log naming the
// settings that made it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <vips/vips8>

#include "platform/file_io.h"
#include "tests/engine/office_zip_fixture.h"
#include "tests/engine/pdf_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/judges.h"
#include "tests/support/tools.h"
#include "trelvo/engine/compress.h"

namespace trelvo {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;

constexpr int PHOTOS = 4;

struct Outcome {
  CompressionResult result;
  std::vector<std::string> lines;
};

// A target of 0 asks for an ordinary copy at the default settings; the tests use such a run to
// learn a size from which a real target is derived. The callback refers to the local run, so it
// must not be called after compress_file returns.
Outcome compress(const std::string& input, std::uint64_t target) {
  CompressSettings settings;
  settings.target_size = target;
  Outcome run;
  run.result = compress_file(
      input, settings, [&run](const std::string& line) { run.lines.push_back(line); }, 3);
  return run;
}

// The bytes of a copy's pictures: a package's media entries, a PDF's image streams.
std::uint64_t picture_bytes(const std::string& copy) {
  std::uint64_t bytes = 0;
  // The name's ending picks the way of counting. Anything but a PDF is read as a ZIP package, and
  // there pictures count only under ppt/media/, so a package of another kind would give 0.
  if (copy.ends_with(".pdf")) {
    std::set<int> seen;
    for (int page = 0; page < testing::pdf_page_count(copy); ++page) {
      for (const testing::PdfImageInfo& image : testing::pdf_page_images(copy, page)) {
        // One image object can be drawn on several pages. insert reports true just for the first
        // sight of its object number, so a stream shared by pages is counted once.
        if (seen.insert(image.num).second) bytes += testing::pdf_raw_stream(copy, image.num).size();
      }
    }
    return bytes;
  }
  for (const testing::ZipItemRead& item : testing::read_zip(copy)) {
    if (item.name.starts_with("ppt/media/")) bytes += item.data.size();
  }
  return bytes;
}

// A target above the parts of `copy` other than pictures that its pictures would have to shrink
// two hundred times to meet, far more than the lowest quality and size limit take from them.
std::uint64_t out_of_reach(const std::string& copy) {
  const std::uint64_t pictures = picture_bytes(copy);
  // The other parts stay below the target so that the route searches its ladder instead of
  // stopping after one pass. A copy of 1,000,000 bytes with 900,000 in pictures gives 100,000 +
  // 4,500 = 104,500, which leaves the pictures 4,500 bytes.
  return file_size_of(copy) - pictures + pictures / 200;
}

// A photo with a camera's grain, which keeps its copies from shrinking to nothing at low settings.
vips::VImage grainy_photo(int width, int height, int seed) {
  const vips::VImage grain = vips::VImage::gaussnoise(
      width, height,
      vips::VImage::option()->set("mean", 0.0)->set("sigma", 6.0)->set("seed", seed));
  // Adding noise can give values below 0 or above 255 near black and white; the cast clips them
  // back into the 8-bit range.
  return (testing::photo_like(width, height, seed) + grain).cast(VIPS_FORMAT_UCHAR);
}

// Runs LibreOffice headless on `file`, converting it into `format` in `folder`; true once the
// converted file is there. LibreOffice ends with status 0 also when it made nothing, as a first
// start on a loaded machine sometimes does, so a conversion that made nothing is tried once more.
// A presentation of PHOTOS slides, each a distinct camera-sized photo, written by LibreOffice as
// .pptx and as .pdf once for every test of the file.
class TargetSize : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing::have_program("soffice")) {
      missing_ = "LibreOffice (soffice) is not installed";
      return;
    }
    made_ = std::make_unique<TempDir>();
    std::string pages;
    for (int i = 0; i < PHOTOS; ++i) {
      const std::string photo = made_->file("photo" + std::to_string(i) + ".jpg");
      grainy_photo(2400, 1800, i + 1).jpegsave(photo.c_str(), vips::VImage::option()->set("Q", 92));
      pages += "<draw:page draw:name=\"Slide" + std::to_string(i + 1) +
               "\"><draw:frame svg:x=\"1cm\" svg:y=\"1cm\" svg:width=\"24cm\" "
               "svg:height=\"18cm\"><draw:image><office:binary-data>" +
               testing::command_output("base64 -w0 '" + photo + "'") +
               "</office:binary-data></draw:image></draw:frame></draw:page>";
    }
    const std::string flat = made_->file("deck.fodp");
    testing::write_bytes(
        flat, R"(<?xml version="1.0" encoding="UTF-8"?>)"
              R"(<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
              R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" )"
              R"(xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" )"
              R"(xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" )"
              R"(office:version="1.2" )"
              R"(office:mimetype="application/vnd.oasis.opendocument.presentation">)"
              R"(<office:body><office:presentation>)" +
                  pages + R"(</office:presentation></office:body></office:document>)");
    const std::string folder = utf8_of(made_->path());
    try {
      testing::libreoffice_convert(folder, flat, "pptx");
      testing::libreoffice_convert(folder, flat, "pdf");
    } catch (const std::exception& e) {
      missing_ = e.what();
      made_.reset();
    }
  }
  static void TearDownTestSuite() { made_.reset(); }

  void SetUp() override { TRELVO_NEEDS(made_, missing_); }

  // The input under a name of its own in this test's folder.
  std::string input(const std::string& extension) {
    // Compressing a duplicate keeps the shared deck unchanged for later tests and lets a test look
    // for leftover temporary files in a folder that holds its files alone.
    const std::string path = dir.file("deck" + extension);
    testing::write_bytes(path, testing::read_bytes(made_->file("deck" + extension)));
    return path;
  }

  // The pages of the copy, as LibreOffice shows them for a deck, rendered beside the original's.
  void expect_renders_like_original(const std::string& original_pdf, const std::string& copy_pdf,
                                    double min_psnr) {
    // Checked first because the loop renders pages 0 to PHOTOS - 1 of both files. A failed
    // assertion leaves this method alone, not the calling test.
    ASSERT_EQ(testing::pdf_page_count(copy_pdf), PHOTOS);
    for (int page = 0; page < PHOTOS; ++page) {
      const double quality = testing::psnr(testing::render_page(original_pdf, page, 48),
                                           testing::render_page(copy_pdf, page, 48));
      EXPECT_GT(quality, min_psnr) << "page " << page + 1 << " of " << copy_pdf;
    }
  }

  std::string deck_as_pdf(const std::string& deck) {
    const std::string folder = dir.file("rendered");
    std::filesystem::create_directories(fs_path(folder));
    return testing::libreoffice_convert(folder, deck, "pdf");
  }

  static std::unique_ptr<TempDir> made_;
  static std::string missing_;  // why the deck was not made
  TempDir dir;
};

std::unique_ptr<TempDir> TargetSize::made_;
std::string TargetSize::missing_;

// The line that names the settings the copy was kept at.
const char* const KEPT_LINE =
    R"(^   Kept the copy at quality [0-9]+, longest side [0-9]+ px: [0-9.]+ [KM]B, within the )"
    R"(target size of [0-9.]+ [KM]B$)";
// Quality 30 and 480 px are written out because the smallest copy comes from the ladder's last
// rung; the sizes alone vary. The anchors make the pattern cover the entire line.
const char* const NOT_MET_LINE =
    R"(^   No copy came within the target size of [0-9.]+ [KM]B: kept the smallest, at quality )"
    R"(30, longest side 480 px, [0-9.]+ [KM]B, [0-9.]+ [KM]B above it$)";

TEST_F(TargetSize, ADeckAboveItIsMadeAgainSmallerAndStillShowsItsPhotos) {
  const std::string deck = input(".pptx");
  const Outcome normal = compress(deck, 0);
  ASSERT_TRUE(normal.result.success) << normal.result.error.value_or("");
  EXPECT_FALSE(normal.result.target_missed_by.has_value());
  const std::uint64_t target = normal.result.new_size / 2;

  const Outcome run = compress(deck, target);
  ASSERT_TRUE(run.result.success) << run.result.error.value_or("");
  EXPECT_LE(run.result.new_size, target) << ::testing::PrintToString(run.lines);
  EXPECT_EQ(run.result.new_size, file_size_of(*run.result.output));
  // target_missed_by has three outcomes: no value without a target, 0 when the target is met, and
  // the excess in bytes when it is not.
  EXPECT_EQ(run.result.target_missed_by, 0u);
  EXPECT_THAT(run.lines, Contains(ContainsRegex(KEPT_LINE)));
  EXPECT_THAT(run.lines, Contains(ContainsRegex("above the target size of .*: searching")));
  EXPECT_EQ(testing::temporary_files_in(dir.path()), std::vector<std::string>{});
  expect_renders_like_original(made_->file("deck.pdf"), deck_as_pdf(*run.result.output), 24);
}

TEST_F(TargetSize, ADeckThatCannotReachItKeepsItsSmallestCopyAndSaysByHowMuch) {
  const std::string deck = input(".pptx");
  const Outcome normal = compress(deck, 0);
  ASSERT_TRUE(normal.result.success) << normal.result.error.value_or("");
  const std::uint64_t target = out_of_reach(*normal.result.output);
  const Outcome run = compress(deck, target);
  ASSERT_TRUE(run.result.success) << run.result.error.value_or("");
  ASSERT_GT(run.result.new_size, target) << ::testing::PrintToString(run.lines);
  EXPECT_EQ(run.result.target_missed_by, run.result.new_size - target);
  EXPECT_THAT(run.lines, Contains(ContainsRegex(NOT_MET_LINE)));
  // The route's lines of the copy kept follow the search.
  EXPECT_THAT(run.lines.back(), ContainsRegex(NOT_MET_LINE));
  EXPECT_THAT(run.lines[run.lines.size() - 2], HasSubstr("-> "));
  for (const testing::ZipItemRead& item : testing::read_zip(*run.result.output)) {
    if (!item.name.starts_with("ppt/media/")) continue;
    const testing::PictureFacts info = testing::encoded_picture_facts(item.data);
    EXPECT_EQ(std::max(info.width, info.height), 480) << item.name;
  }
  expect_renders_like_original(made_->file("deck.pdf"), deck_as_pdf(*run.result.output), 18);
}

TEST_F(TargetSize, ADocumentWhosePartsBesidePicturesAreAboveItIsMadeOnce) {
  const std::string deck = input(".pptx");
  const Outcome normal = compress(deck, 0);
  ASSERT_TRUE(normal.result.success);
  // Read before the second run, so the comparison holds even if that run writes its copy to the
  // same path.
  const std::string normal_copy = testing::read_bytes(*normal.result.output);

  const Outcome run = compress(deck, 1000);
  ASSERT_TRUE(run.result.success) << run.result.error.value_or("");
  EXPECT_TRUE(testing::read_bytes(*run.result.output) == normal_copy)
      << "the copy is not the one of the chosen settings";
  EXPECT_EQ(run.result.target_missed_by, run.result.new_size - 1000);
  EXPECT_THAT(run.lines, Contains(ContainsRegex(
                             "^   The document's parts other than pictures alone take [0-9.]+ KB, "
                             "above the target size of 1.0 KB: .* stays at quality 60, longest "
                             "side 1280 px$")));
  EXPECT_THAT(run.lines, Not(Contains(HasSubstr("the copy takes"))));
}

TEST_F(TargetSize, APdfMeetsAReachableTargetAndMissesAnUnreachableOneWithItsPagesIntact) {
  const std::string pdf = input(".pdf");
  const Outcome normal = compress(pdf, 0);
  ASSERT_TRUE(normal.result.success) << normal.result.error.value_or("");

  struct Row {
    std::uint64_t target;
    bool met;
    const char* last_line;
    double min_psnr;
  };
  const std::vector<Row> rows = {{normal.result.new_size / 2, true, KEPT_LINE, 24},
                                 {out_of_reach(*normal.result.output), false, NOT_MET_LINE, 18}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    const Outcome run = compress(pdf, row.target);
    ASSERT_TRUE(run.result.success) << run.result.error.value_or("");
    EXPECT_EQ(run.result.new_size <= row.target, row.met) << ::testing::PrintToString(run.lines);
    // min keeps the unsigned subtraction from wrapping when a row that should miss meets its
    // target: for a copy of 900 and a target of 1000 it gives 900 - 900 = 0.
    EXPECT_EQ(run.result.target_missed_by,
              row.met ? 0 : run.result.new_size - std::min(run.result.new_size, row.target));
    EXPECT_THAT(run.lines.back(), ContainsRegex(row.last_line));
    EXPECT_EQ(testing::qpdf_problems(*run.result.output), "");
    expect_renders_like_original(pdf, *run.result.output, row.min_psnr);
  }
}

TEST(TargetSizePicture, APhotoIsKeptWithinItAtItsOwnProportions) {
  TempDir dir;
  const std::string photo = dir.file("photo.jpg");
  grainy_photo(3000, 2000, 7).jpegsave(photo.c_str(), vips::VImage::option()->set("Q", 92));
  const Outcome normal = compress(photo, 0);
  ASSERT_TRUE(normal.result.success) << normal.result.error.value_or("");
  const std::uint64_t target = normal.result.new_size / 3;
  const Outcome run = compress(photo, target);
  ASSERT_TRUE(run.result.success) << run.result.error.value_or("");
  EXPECT_LE(run.result.new_size, target);
  EXPECT_THAT(run.lines.back(), ContainsRegex(KEPT_LINE)) << ::testing::PrintToString(run.lines);
  const testing::PictureVerdict copy = testing::judge_picture(photo, *run.result.output);
  ASSERT_TRUE(copy.decoded);
  EXPECT_NEAR(static_cast<double>(copy.width) / copy.height, 3000.0 / 2000.0, 0.01);
  EXPECT_LT(copy.mean_difference, 6.0);
}

}  // namespace
}  // namespace trelvo
