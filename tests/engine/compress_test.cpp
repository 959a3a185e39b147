/*
 * Checks how a copy is named, which inputs are turned away before any route starts, and which
 * settings the engine accepts. The naming tests compare strings and touch no files. The others put
 * a small file into a temporary folder of their own, run the compression on it and look at three
 * things: the result's fields, the lines that reached the log callback and the files left in the
 * folder. The settings test finds its copy through output_path_for, so it relies on the naming
 * rule tested first.
 */
#include "trelvo/engine/compress.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fixtures.h"
#include "tests/support/single_file.h"
#include "trelvo/engine/paths.h"

namespace trelvo {
namespace {

using ::testing::HasSubstr;
using trelvo::testing::TempDir;

#ifdef _WIN32
// The copy's folder and name are joined with the platform's separator, whichever one the input
// had: "/home/u/a.b.JPG" is expected to give "/home/u\a.b_compressed.jpg" on Windows.
constexpr const char* SEP = "\\";
#else
constexpr const char* SEP = "/";
#endif

// The suffix goes before the last dot and the extension is lower-cased. When only dots, or
// nothing, stand before that dot, the name has no extension and the suffix goes to the end:
// "..png" becomes "..png_compressed". A name that already has the suffix gets a second one.
TEST(OutputPath, FollowsTheNamingRule) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"C:\\Docs\\Report.PDF", "C:\\Docs\\Report_compressed.pdf"},
      {"/home/u/a.b.JPG", std::string("/home/u") + SEP + "a.b_compressed.jpg"},
      {"dir/.pdf", std::string("dir") + SEP + ".pdf_compressed"},
      {"dir/..png", std::string("dir") + SEP + "..png_compressed"},
      {"dir/photo.", std::string("dir") + SEP + "photo_compressed."},
      {"dir/.hidden.png", std::string("dir") + SEP + ".hidden_compressed.png"},
      {"Deck.PPTX", "Deck_compressed.pptx"},
      {"x_compressed.jpg", "x_compressed_compressed.jpg"},
      {"notes", "notes_compressed"},
      {"a\\b/Báo cáo quý 3.PNG", std::string("a\\b") + SEP + "Báo cáo quý 3_compressed.png"},
      // Beside its input on every platform: in the folder "shoot/a" on Windows, and on other
      // systems in "shoot", where "a\b.jpg" is the file's own name.
      {"shoot/a\\b.jpg", "shoot/a\\b_compressed.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(output_path_for(c.input), c.expected) << c.input;
}

// Only a dot in the last part of the path counts, so "a.b/c" has no extension. "photo." yields a
// lone dot, while "..." yields nothing, as no name precedes its last dot.
TEST(OutputPath, ExtensionIsLowerCasedAndNeedsANameBeforeTheDot) {
  const std::pair<std::string, std::string> cases[] = {
      {"PHOTO.JPEG", ".jpeg"}, {"Scan.TIF", ".tif"}, {"x/.pdf", ""},         {"photo.", "."},
      {"noext", ""},           {"a.b/c", ""},        {"a\\b.DOCX", ".docx"}, {"...", ""},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(lower_extension(path), ext) << path;
}

struct Collected {
  std::vector<std::string> lines;
  // The callback holds a pointer to this object, which must stay in place and outlive the run that
  // logs to it.
  LogCallback callback() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

TEST(Dispatch, RefusesUnsupportedExtensionsAfterReadingTheSize) {
  TempDir dir;
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {"notes.txt", "Format '.txt' is not supported"},
      {".pdf",
       "'.pdf' has no name before its extension, so its format is unknown: rename it, "
       "for example to file.pdf"},
      {".JPG",
       "'.JPG' has no name before its extension, so its format is unknown: rename it, "
       "for example to file.JPG"},
      {"photo.", "'photo.' has no file extension, so its format is unknown"},
      {"README", "'README' has no file extension, so its format is unknown"},
      {"...", "'...' has no file extension, so its format is unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    // Five bytes, so that an orig_size of 5 in a refused result proves that the size was read
    // before the extension was judged.
    trelvo::testing::write_bytes(path, "12345");
    Collected log;
    const CompressionResult r = compress_single_file(path, 60, 1280, log.callback());
    EXPECT_FALSE(r.success) << c.name;
    EXPECT_EQ(r.orig_size, 5u);
    EXPECT_EQ(r.new_size, 0u);
    EXPECT_FALSE(r.output.has_value());
    EXPECT_EQ(r.error, c.message);
    EXPECT_TRUE(log.lines.empty());
  }
  // The folder is shared by the six cases: six entries are the inputs alone, so no refusal left a
  // copy or a temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 6);
}

TEST(Dispatch, VanishedInputFailsWithTheFileSystemMessageAndLogsNothing) {
  TempDir dir;
  // One supported and one unsupported extension: both must report the missing file, which shows
  // that reading the size comes before the check of the extension.
  for (const char* name : {"gone.jpg", "gone.txt"}) {
    Collected log;
    const CompressionResult r = compress_single_file(dir.file(name), 60, 0, log.callback());
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.orig_size, 0u);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_THAT(*r.error, HasSubstr("No such file or directory"));
    EXPECT_TRUE(log.lines.empty());
  }
}

TEST(Dispatch, EmptyImageFailsWithZeroSize) {
  TempDir dir;
  const std::string path = dir.file("empty.jpg");
  trelvo::testing::write_bytes(path, "");
  Collected log;
  const CompressionResult r = compress_single_file(path, 60, 0, log.callback());
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.orig_size, 0u);
  EXPECT_FALSE(r.error.value_or("").empty());
  // The route's line shows that the empty file passed the dispatch and failed in the image route.
  // The orig_size of 0 is its real size here.
  EXPECT_EQ(log.lines, std::vector<std::string>{"   Optimizing image directly..."});
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "empty_compressed.jpg"));
}

TEST(Dispatch, WorksWithoutALogCallback) {
  TempDir dir;
  const std::string path = dir.file("p.png");
  trelvo::testing::photo_like(64, 48).pngsave(path.c_str());
  const CompressionResult r = compress_single_file(path, 60, 0);
  EXPECT_TRUE(r.success) << r.error.value_or("");
}

// Every front end offers only values within the limits; a caller that passes others gets a failed
// file saying which value, and no copy, rather than an encoder given a quality it never takes.
TEST(Settings, TheEntryTakesTheLimitsAndRefusesWhatIsOutside) {
  TempDir dir;
  const std::string path = dir.file("p.png");
  trelvo::testing::photo_like(64, 48).pngsave(path.c_str());
  const SettingsLimits& limits = SETTINGS_LIMITS;
  // A fit_dpi of 0 is accepted although it lies outside the range of resolutions, while
  // least_fit_dpi - 1 and -1 are refused. The bounds come from SETTINGS_LIMITS, so the cases
  // follow when a limit changes.
  const struct {
    int quality;
    int fit_dpi;
    const char* refused;  // what the error names, or nullptr when the file succeeds
  } cases[] = {
      {limits.least_quality, 0, nullptr},
      {limits.most_quality, limits.least_fit_dpi, nullptr},
      {60, limits.most_fit_dpi, nullptr},
      {limits.least_quality - 1, 0, "quality"},
      {limits.most_quality + 1, 0, "quality"},
      {60, limits.least_fit_dpi - 1, "resolution"},
      {60, limits.most_fit_dpi + 1, "resolution"},
      {60, -1, "resolution"},
  };
  for (const auto& c : cases) {
    CompressSettings settings;
    settings.quality = c.quality;
    settings.fit_dpi = c.fit_dpi;
    const std::string label = std::to_string(c.quality) + " " + std::to_string(c.fit_dpi);
    const CompressionResult r = compress_file(path, settings);
    std::filesystem::path copy = std::filesystem::u8path(output_path_for(path));
    if (c.refused == nullptr) {
      EXPECT_TRUE(r.success) << label << ": " << r.error.value_or("");
      // Every case uses the same input and so the same copy path. A copy left here would make the
      // refused cases below find one and fail.
      std::filesystem::remove(copy);
      continue;
    }
    EXPECT_FALSE(r.success) << label;
    EXPECT_THAT(r.error.value_or(""), HasSubstr(c.refused)) << label;
    EXPECT_EQ(r.error.value_or("").find('\n'), std::string::npos) << label;
    EXPECT_FALSE(std::filesystem::exists(copy)) << label;
  }
}

}  // namespace
}  // namespace trelvo
