// The text the program writes about file names it does not control: JSON that any reader
// accepts, and terminal lines that no name can break.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/base64.h"
#include "cli/human_output.h"
#include "cli/json_output.h"

namespace trelvo::cli {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(JsonString, EscapesWhatJsonForbidsAndKeepsWellFormedUtf8) {
  struct Row {
    std::string text;
    std::string json;
  };
  const std::vector<Row> rows = {
      {"plain.jpg", R"("plain.jpg")"},
      {"Ảnh chụp/ảnh 1.jpg", R"("Ảnh chụp/ảnh 1.jpg")"},
      {"say \"hi\"\\x", R"("say \"hi\"\\x")"},
      {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x1b[31mred\x7f", R"("\u001b[31mred\u007f")"},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9", R"("line\u2028sep\u2029")"},
      {"\xF0\x9F\x93\x81 emoji", "\"\xF0\x9F\x93\x81 emoji\""},
      {"latin1 caf\xE9.jpg", R"("latin1 caf\ufffd.jpg")"},
      {"overlong \xC0\xAF", R"("overlong \ufffd\ufffd")"},
      {"surrogate \xED\xA0\x80", R"("surrogate \ufffd\ufffd\ufffd")"},
      {"too high \xF4\x90\x80\x80", R"("too high \ufffd\ufffd\ufffd\ufffd")"},
      {"cut \xE1\xBA", R"("cut \ufffd\ufffd")"},
      {"", R"("")"},
  };
  for (const Row& row : rows) EXPECT_EQ(json_string(row.text), row.json) << row.json;
}

TEST(Base64, EncodesTheVectorsOfRfc4648AndEveryByte) {
  // The last row has a NUL, bytes above 0x7F and the "/" of the alphabet. Its first three bytes
  // give "//4A"; the one left over gives "gA" and two signs of padding.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFF\xFE\x00\x80", 4), "//4AgA=="},
  };
  for (const auto& [bytes, text] : rows) EXPECT_EQ(base64(bytes), text) << text;
}

// A script finds the file by "path" when that is the name, and by "path_bytes" when it is not.
TEST(JsonFileReport, GivesTheExactBytesOfPathsThatAreNotUtf8) {
  FileReport report;
  report.path = "scans/caf\xE9.jpg";
  report.result.success = true;
  report.result.output = "scans/caf\xE9_compressed.jpg";
  const std::string json = file_report_json(report);
  EXPECT_THAT(json,
              HasSubstr(R"("path":"scans/caf\ufffd.jpg","path_bytes":"c2NhbnMvY2Fm6S5qcGc=",)"));
  EXPECT_THAT(json, HasSubstr(R"("output":"scans/caf\ufffd_compressed.jpg",)"
                              R"("output_bytes":"c2NhbnMvY2Fm6V9jb21wcmVzc2VkLmpwZw==",)"));

  // The same name in well-formed UTF-8 needs no second field, neither for the input nor for the
  // output.
  report.path = "scans/café.jpg";
  report.result.output = "scans/café_compressed.jpg";
  EXPECT_THAT(file_report_json(report), Not(HasSubstr("_bytes")));
  report.path = "scans/caf\xE9.jpg";
  // A failed file has no output, so only the input's bytes may appear.
  report.result.success = false;
  report.result.output.reset();
  EXPECT_THAT(file_report_json(report),
              AllOf(HasSubstr("path_bytes"), Not(HasSubstr("output_bytes"))));
}

TEST(TerminalText, NamesCannotMoveTheCursorOrBreakTheLine) {
  // Only the ESC byte is replaced. The "[2J" after it stays, as it is plain text without the ESC.
  EXPECT_EQ(printable("a\x1b[2Jb\nc\rd"), "a?[2Jb?c?d");
  // C2 9B is well-formed UTF-8 for U+009B, a control character that some terminals take as ESC and
  // "[", so its two bytes become one "?". The literal is split because "\x9B1" would be read as a
  // single escape.
  EXPECT_EQ(printable("caf\xE9 \xC2\x9B"
                      "1m"),
            "caf? ?1m");
  EXPECT_EQ(printable("Ảnh chụp.jpg"), "Ảnh chụp.jpg");
}

TEST(TerminalText, FitsTheWidthAtCharacterBoundaries) {
  EXPECT_EQ(display_width("Ảnh"), 3u);
  EXPECT_EQ(display_width("A\xCC\x89nh"), 3u);  // A + combining hook above
  EXPECT_EQ(display_width("写真"), 4u);
  EXPECT_EQ(fit_width("short", 10), "short");
  // The ellipsis takes one of the six columns, which leaves five for "Ảnh c".
  EXPECT_EQ(fit_width("Ảnh chụp.jpg", 6), "Ảnh c…");
  // The combining mark takes no column but stays with its letter: A with its mark, n and the
  // ellipsis make three.
  EXPECT_EQ(fit_width("A\xCC\x89nh chup", 3), "A\xCC\x89n…");
  // Three columns are left beside the ellipsis and each character needs two, so the result is only
  // three columns wide: a wide character is never halved.
  EXPECT_EQ(fit_width("写真写真", 4), "写…");
  // The whole text is 23 columns wide, so each width tried here forces a cut, some of them inside
  // a wide character.
  for (std::size_t columns = 1; columns < 20; ++columns) {
    EXPECT_LE(display_width(fit_width("Ảnh chụp 写真 photo.jpg", columns)), columns) << columns;
  }
}

TEST(ProgressLine, ShowsCountSavedEstimateAndCurrentFilesWithinTheWidth) {
  Progress p;
  p.total = 200;
  p.reported = 50;
  p.saved = 120 * 1048576 + 419430;
  p.eta_seconds = 125;
  p.current = {"IMG_0051.jpg", "Ảnh 52.jpg"};
  // 50 of 200 fills 5 of the 20 places of the bar, 419430 bytes are 0.40 of a megabyte, and 125
  // seconds are 2m05s.
  EXPECT_EQ(progress_line(p, 200),
            "[#####---------------] 50/200  saved 120.40 MB  ETA 2m05s  IMG_0051.jpg, Ảnh 52.jpg");
  // Exactly 40 and not merely at most: the cut line uses the full width.
  EXPECT_EQ(display_width(progress_line(p, 40)), 40u);
  // A negative figure means the copies are larger than their originals. The estimate is still set
  // to 125 seconds, yet the stopping notice takes its place.
  p.saved = -2048;
  p.stopping = true;
  p.current = {"evil\x1b]0;title\x07.jpg"};
  EXPECT_EQ(progress_line(p, 200),
            "[#####---------------] 50/200  saved -2.0 KB  stopping after the files in progress  "
            "evil?]0;title?.jpg");
}

TEST(Summary, GivesTheBatchFiguresAndThePercentSaved) {
  RunTotals t;
  t.total = 4;
  t.processed = 4;
  t.succeeded = 3;
  t.failed = 1;
  t.original_sum = 12 * 1048576;
  t.compressed_sum = 2 * 1048576;
  t.skipped_unsupported = 2;
  // The percentage is the saving over the original size: 10 of 12 MB is 83.3%.
  EXPECT_EQ(summary_lines(t), (std::vector<std::string>{
                                  "Success: 3/4 file(s)",
                                  "Failed: 1/4 file(s)",
                                  "Total original size: 12.00 MB",
                                  "Total compressed size: 2.00 MB",
                                  "Saved: 10.00 MB (83.3%)",
                                  "Skipped: 2 file(s) of unsupported kinds in the folders",
                              }));
  t = RunTotals{};
  t.total = 5;
  t.processed = 2;
  t.succeeded = 2;
  t.original_sum = 1000;
  t.compressed_sum = 1100;
  t.stopped = true;
  // Three are left because 2 of 5 were processed. The percentage comes from the bytes, not the
  // rounded sizes: -100 of 1000 is -10.0%, while -100 bytes shows as -0.1 KB. With nothing skipped
  // there is no line for it.
  EXPECT_EQ(summary_lines(t), (std::vector<std::string>{
                                  "Stopped: 3 of 5 file(s) not processed",
                                  "Success: 2/5 file(s)",
                                  "Failed: 0/5 file(s)",
                                  "Total original size: 1.0 KB",
                                  "Total compressed size: 1.1 KB",
                                  "Saved: -0.1 KB (-10.0%)",
                              }));
}

}  // namespace
}  // namespace trelvo::cli
