/*
 * Turns the record of how a copy was made into text and back, and finds why a copy no longer
 * matches. The text is the form line followed by one "key value" entry for each of KEYS; the
 * decoder demands the same keys in the same order and gives nothing on any departure. KEYS, the
 * encoder's values and the decoder's indices therefore have to change together. stale_reason
 * compares two records and stale_copy_text puts a reason into words.
 */
#include "batch/copy_record.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

namespace trelvo {
namespace {

// The first line of every record, naming its form; a record in another form is not read.
constexpr std::string_view FORM = "trelvo-copy-record 1";

// The fields in the order they are written, the input's name last: a name may hold line breaks,
// so it takes the rest of the text.
constexpr std::string_view KEYS[] = {
    "made-by",       "input-size",   "input-modified", "copy-size",   "copy-modified", "quality",
    "max-size",      "never-larger", "keep-dates",     "target-size", "strip-private", "fit-dpi",
    "keep-metadata", "deep",         "convert-photos", "input-name"};

// The whole text must be the number: "85" is read, while "", "85x", "+85" and a value too large
// for Number are refused.
template <typename Number>
bool read_number(std::string_view text, Number& value) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end;
}

// "SECONDS.NANOSECONDS", the nanoseconds in nine digits.
std::string time_text(const FileTime& time) {
  std::string fraction = std::to_string(time.nanoseconds);
  // Second 12 and 5 nanoseconds give "12.000000005". The nanoseconds must lie between 0 and
  // 999999999 to fit the nine digits.
  return std::to_string(time.seconds) + "." + std::string(9 - fraction.size(), '0') + fraction;
}

bool read_time(std::string_view text, FileTime& time) {
  const std::size_t dot = text.find('.');
  // The dot and nine digits make 10: in "12.000000005" the dot is at 2 and the size is 12. A
  // fraction of another length is refused, so "12.5" is not taken for 5 nanoseconds.
  if (dot == std::string_view::npos || text.size() - dot != 10) return false;
  return read_number(text.substr(0, dot), time.seconds) &&
         read_number(text.substr(dot + 1), time.nanoseconds) && time.nanoseconds >= 0;
}

bool read_flag(std::string_view text, bool& value) {
  if (text != "0" && text != "1") return false;
  value = text == "1";
  return true;
}

}  // namespace

std::string_view stale_copy_text(StaleCopy why) {
  switch (why) {
    case StaleCopy::kNoRecord:
      return "no record of how it was made";
    case StaleCopy::kNoRecordKept:
      return "no record of how it was made: its file system keeps none";
    case StaleCopy::kRecordUnreadable:
      return "its record of how it was made cannot be read";
    case StaleCopy::kCopyChanged:
      return "the copy changed since it was made";
    case StaleCopy::kOtherInput:
      return "made from another file";
    case StaleCopy::kInputChanged:
      return "the original changed since the copy was made";
    case StaleCopy::kOtherSettings:
      return "made with other settings";
    case StaleCopy::kOtherVersion:
      return "made by another version of Trelvo";
  }
  // Each case above returns, so this answers only for a value the switch does not name.
  return "no record of how it was made";
}

std::string encode_copy_record(const CopyRecord& record) {
  // Binding every field by name stops the build when a field is added and not written here.
  const auto& [quality, max_size, never_larger, keep_dates, target_size, strip_private, fit_dpi,
               keep_metadata, deep, convert_photos] = record.settings;
  // In the order of KEYS. The assertion below compares only the counts, so two swapped entries
  // would still build and be written under each other's keys.
  const std::string values[] = {record.made_by,
                                std::to_string(record.input.size),
                                time_text(record.input.modified),
                                std::to_string(record.copy.size),
                                time_text(record.copy.modified),
                                std::to_string(quality),
                                std::to_string(max_size),
                                never_larger ? "1" : "0",
                                keep_dates ? "1" : "0",
                                std::to_string(target_size),
                                strip_private ? "1" : "0",
                                std::to_string(fit_dpi),
                                keep_metadata ? "1" : "0",
                                deep ? "1" : "0",
                                convert_photos ? "1" : "0",
                                record.input_name};
  static_assert(std::size(values) == std::size(KEYS));
  std::string text(FORM);
  for (std::size_t i = 0; i < std::size(KEYS); ++i) {
    // The break goes before each entry and none follows the last; a closing one would be read back
    // as part of the input's name.
    text += '\n';
    text += KEYS[i];
    text += ' ';
    text += values[i];
  }
  return text;
}

std::optional<CopyRecord> decode_copy_record(std::string_view text) {
  // The line break must follow at once, or "trelvo-copy-record 12" would pass as form 1.
  if (!text.starts_with(FORM) || !text.substr(FORM.size()).starts_with('\n')) return std::nullopt;
  text.remove_prefix(FORM.size() + 1);
  std::vector<std::string_view> values;
  for (const std::string_view key : KEYS) {
    if (!text.starts_with(key) || !text.substr(key.size()).starts_with(' ')) return std::nullopt;
    text.remove_prefix(key.size() + 1);
    const bool last = key == KEYS[std::size(KEYS) - 1];
    const std::size_t end = last ? text.size() : text.find('\n');
    // Only a field before the last can get here: the text was cut short, with no line break to end
    // the value.
    if (end == std::string_view::npos) return std::nullopt;
    // These are views into the caller's text; the record takes its own copies of the two strings
    // below.
    values.push_back(text.substr(0, end));
    text.remove_prefix(last ? end : end + 1);
  }
  CopyRecord record;
  CompressSettings& s = record.settings;
  record.made_by = values[0];
  // The loop returns early or stores one value for each of the 16 keys, so index 15 exists and is
  // the input's name.
  record.input_name = values[15];
  const bool read =
      read_number(values[1], record.input.size) && read_time(values[2], record.input.modified) &&
      read_number(values[3], record.copy.size) && read_time(values[4], record.copy.modified) &&
      read_number(values[5], s.quality) && read_number(values[6], s.max_size) &&
      read_flag(values[7], s.never_larger) && read_flag(values[8], s.keep_dates) &&
      read_number(values[9], s.target_size) && read_flag(values[10], s.strip_private) &&
      read_number(values[11], s.fit_dpi) && read_flag(values[12], s.keep_metadata) &&
      read_flag(values[13], s.deep) && read_flag(values[14], s.convert_photos);
  // A value that failed to read may leave the record half filled, so it is dropped whole.
  if (!read || record.made_by.empty() || record.input_name.empty()) return std::nullopt;
  return record;
}

// The first difference found is the one told: when both the copy and the settings differ, the
// answer is kCopyChanged. Another made_by counts only when all the rest agrees, and nothing is
// returned when the records match throughout.
std::optional<StaleCopy> stale_reason(const CopyRecord& made, const CopyRecord& now) {
  if (made.copy != now.copy) return StaleCopy::kCopyChanged;
  if (made.input_name != now.input_name) return StaleCopy::kOtherInput;
  if (made.input != now.input) return StaleCopy::kInputChanged;
  if (made.settings != now.settings) return StaleCopy::kOtherSettings;
  if (made.made_by != now.made_by) return StaleCopy::kOtherVersion;
  return std::nullopt;
}

}  // namespace trelvo
