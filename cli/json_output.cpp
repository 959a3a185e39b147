/*
 * Writes each file's report and the closing summary as JSON objects built by hand in a string.
 * append_field writes the comma, name and colon, and the caller must append exactly one value
 * after it. Text values go through json_string, which escapes line breaks, so the only raw line
 * break is the one JsonReporter adds after an object.
 */
#include "cli/json_output.h"

#include <cstdint>

#include "cli/base64.h"
#include "cli/command_line.h"
#include "cli/utf8.h"
#include "platform/size_text.h"

namespace trelvo::cli {
namespace {

void append_number(std::string& out, std::uint64_t value) { out += std::to_string(value); }

void append_field(std::string& out, std::string_view name) {
  // An object starts as "{", of size 1, so its first field gets no comma and later ones do. This
  // works only while `out` holds nothing before that brace.
  if (out.size() > 1) out += ',';
  out += json_string(name);
  out += ':';
}

// A name's exact bytes where its JSON string cannot hold them (see json_string).
void append_bytes_if_not_utf8(std::string& out, std::string_view name, std::string_view path) {
  // Call this only after the path's own value is complete, since it starts a new field. Base64
  // text has no characters that need escaping.
  if (is_utf8(path)) return;
  append_field(out, name);
  out += '"' + base64(path) + '"';
}

}  // namespace

std::string json_string(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  out.reserve(text.size() + 2);
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.front());
    const std::size_t length = utf8_sequence_length(text);
    // One replacement is written per bad byte, and the scan resumes at the next byte, so valid
    // text after it survives.
    if (length == 0) {
      out += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    if (length == 1) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
    } else if (text.substr(0, 3) == "\xE2\x80\xA8") {
      // JSON allows this character unescaped, but some readers treat it as a line break and would
      // split the object.
      out += "\\u2028";
    } else if (text.substr(0, 3) == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else {
      out += text.substr(0, length);
    }
    text.remove_prefix(length);
  }
  out += '"';
  return out;
}

// Fields without a value are written as null, so a script finds the same names in each object;
// only the two fields of raw bytes come and go.
std::string file_report_json(const FileReport& report) {
  const CompressionResult& r = report.result;
  std::string out = "{";
  append_field(out, "type");
  out += "\"file\"";
  append_field(out, "path");
  out += json_string(report.path);
  append_bytes_if_not_utf8(out, "path_bytes", report.path);
  append_field(out, "success");
  out += r.success ? "true" : "false";
  append_field(out, "original_size");
  append_number(out, r.orig_size);
  append_field(out, "compressed_size");
  append_number(out, r.new_size);
  append_field(out, "percent_reduced");
  out += r.success ? percent_text(percent_reduced(r.orig_size, r.new_size)) : "null";
  append_field(out, "output");
  out += r.output ? json_string(*r.output) : "null";
  if (r.output) append_bytes_if_not_utf8(out, "output_bytes", *r.output);
  append_field(out, "error");
  out += r.error ? json_string(*r.error) : "null";
  append_field(out, "kept_original");
  out += r.kept_original ? "true" : "false";
  append_field(out, "up_to_date");
  out += report.up_to_date ? "true" : "false";
  append_field(out, "remade_because");
  out += report.stale_copy ? json_string(stale_copy_text(*report.stale_copy)) : "null";
  append_field(out, "target_met");
  // Three outcomes: no figure gives null, 0 gives true, and a miss of 500 bytes gives false, with
  // 500 in the next field.
  out += !r.target_missed_by ? "null" : *r.target_missed_by == 0 ? "true" : "false";
  append_field(out, "target_missed_by");
  if (r.target_missed_by) {
    append_number(out, *r.target_missed_by);
  } else {
    out += "null";
  }
  append_field(out, "log");
  out += '[';
  for (std::size_t i = 0; i < report.log.size(); ++i) {
    if (i > 0) out += ',';
    out += json_string(report.log[i]);
  }
  out += "]}";
  return out;
}

std::string summary_json(const RunTotals& totals) {
  std::string out = "{";
  append_field(out, "type");
  out += "\"summary\"";
  append_field(out, "total");
  append_number(out, totals.total);
  append_field(out, "processed");
  append_number(out, totals.processed);
  append_field(out, "succeeded");
  append_number(out, totals.succeeded);
  append_field(out, "failed");
  append_number(out, totals.failed);
  append_field(out, "up_to_date");
  append_number(out, totals.up_to_date);
  append_field(out, "original_size");
  append_number(out, totals.original_sum);
  append_field(out, "compressed_size");
  append_number(out, totals.compressed_sum);
  append_field(out, "percent_reduced");
  out += percent_text(percent_reduced(totals.original_sum, totals.compressed_sum));
  append_field(out, "skipped_unsupported");
  append_number(out, totals.skipped_unsupported);
  append_field(out, "stopped");
  out += totals.stopped ? "true" : "false";
  append_field(out, "unconfined");
  out += totals.unconfined.empty() ? "null" : json_string(totals.unconfined);
  out += '}';
  return out;
}

void JsonReporter::file_reported(const FileReport& report, const RunTotals&) {
  out_.write(file_report_json(report) + "\n");
}

// Goes to standard error so that standard output holds nothing but JSON objects.
void JsonReporter::stopping() {
  err_.write(std::string(PROGRAM_NAME) + ": " + std::string(STOPPING_NOTICE) + "\n");
}

void JsonReporter::run_finished(const RunTotals& totals) {
  out_.write(summary_json(totals) + "\n");
}

}  // namespace trelvo::cli
