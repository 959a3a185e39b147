/*
 * Encodes a full record to text, reads it back, and compares records to see why a copy counts as
 * stale. Both tests start from the one record built below, so a field lost in the text, or passed
 * over by the comparison, makes a check fail. The first test then spoils the text in five ways the
 * decoder must refuse; the second changes a fresh record for each row and expects that row's
 * reason.
 */
#include "batch/copy_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace trelvo {
namespace {

// Every field away from its default, so that one the text leaves out cannot come back equal.
CopyRecord full_record() {
  CopyRecord record;
  record.made_by = "1.2.3";
  // The line feed checks that a text form made of lines can still carry a name that holds one.
  record.input_name = "Report 2024\nfinal.pdf";
  // Counted in nanoseconds this time is about 1.04e19, above the 9.22e18 a signed 64-bit number
  // holds, so seconds and nanoseconds must stay apart.
  record.input = {123456789, {10'413'792'000, 123'456'789}};  // in 2300
  // A time before 1970: -5 s plus 999,999,999 ns is 4.000000001 s before the epoch.
  record.copy = {2345, {-5, 999'999'999}};
  // 5,000,000,000 does not fit in 32 bits, so a narrower number on the way would not read back
  // equal.
  record.settings = {75, 1920, true, true, 5'000'000'000ULL, true, 150, true, true, true};
  return record;
}

bool same(const CopyRecord& a, const CopyRecord& b) {
  return a.made_by == b.made_by && a.input_name == b.input_name && a.input == b.input &&
         a.copy == b.copy && a.settings == b.settings;
}

TEST(CopyRecord, ReadsBackEveryFieldAndRefusesTextItDidNotWrite) {
  const CopyRecord record = full_record();
  const std::string text = encode_copy_record(record);
  const std::optional<CopyRecord> back = decode_copy_record(text);
  ASSERT_TRUE(back.has_value()) << text;
  EXPECT_TRUE(same(*back, record)) << text;

  // The line feeds on both sides tie the search to a whole line; it must be found, because
  // replace() throws when given npos.
  const std::string quality_line = "\nquality 75\n";
  ASSERT_NE(text.find(quality_line), std::string::npos) << text;
  std::string bad_number = text;
  bad_number.replace(text.find(quality_line), quality_line.size(), "\nquality 75x\n");
  std::string other_form = text;
  // Just the first line changes, so nothing but the heading can cause the refusal.
  other_form.replace(0, text.find('\n'), "trelvo-copy-record 2");
  const struct {
    const char* label;
    std::string text;
  } refused[] = {
      {"empty", ""},
      {"another form", other_form},
      {"a number with more after it", bad_number},
      {"cut short", text.substr(0, text.find("\nfit-dpi"))},
      {"without the input's name", text.substr(0, text.find("input-name ") + 11)},
  };
  for (const auto& r : refused) EXPECT_FALSE(decode_copy_record(r.text).has_value()) << r.label;
}

TEST(CopyRecord, EachDifferenceHasItsReasonAndTheCopysOwnComesFirst) {
  const CopyRecord made = full_record();
  const struct {
    const char* label;
    std::function<void(CopyRecord&)> change;
    std::optional<StaleCopy> why;
  } rows[] = {
      {"the same", [](CopyRecord&) {}, std::nullopt},
      {"copy cut short", [](CopyRecord& r) { r.copy.size = 100; }, StaleCopy::kCopyChanged},
      {"copy rewritten", [](CopyRecord& r) { ++r.copy.modified.nanoseconds; },
       StaleCopy::kCopyChanged},
      {"another input", [](CopyRecord& r) { r.input_name = "other.pdf"; }, StaleCopy::kOtherInput},
      {"input grown", [](CopyRecord& r) { ++r.input.size; }, StaleCopy::kInputChanged},
      {"input touched", [](CopyRecord& r) { --r.input.modified.seconds; },
       StaleCopy::kInputChanged},
      {"quality", [](CopyRecord& r) { r.settings.quality = 90; }, StaleCopy::kOtherSettings},
      {"size limit", [](CopyRecord& r) { r.settings.max_size = 0; }, StaleCopy::kOtherSettings},
      {"never larger", [](CopyRecord& r) { r.settings.never_larger = false; },
       StaleCopy::kOtherSettings},
      {"keep dates", [](CopyRecord& r) { r.settings.keep_dates = false; },
       StaleCopy::kOtherSettings},
      {"target size", [](CopyRecord& r) { r.settings.target_size = 0; }, StaleCopy::kOtherSettings},
      {"strip private", [](CopyRecord& r) { r.settings.strip_private = false; },
       StaleCopy::kOtherSettings},
      {"fit dpi", [](CopyRecord& r) { r.settings.fit_dpi = 0; }, StaleCopy::kOtherSettings},
      {"keep metadata", [](CopyRecord& r) { r.settings.keep_metadata = false; },
       StaleCopy::kOtherSettings},
      {"deep", [](CopyRecord& r) { r.settings.deep = false; }, StaleCopy::kOtherSettings},
      {"convert photos", [](CopyRecord& r) { r.settings.convert_photos = false; },
       StaleCopy::kOtherSettings},
      {"version", [](CopyRecord& r) { r.made_by = "1.2.4"; }, StaleCopy::kOtherVersion},
      {"copy emptied, with other settings",
       [](CopyRecord& r) {
         // Two differences at once: the copy's own change must win over the other settings.
         r.copy.size = 0;
         r.settings.quality = 20;
       },
       StaleCopy::kCopyChanged},
  };
  for (const auto& row : rows) {
    CopyRecord now = made;
    row.change(now);
    EXPECT_EQ(stale_reason(made, now), row.why) << row.label;
  }
}

}  // namespace
}  // namespace trelvo
