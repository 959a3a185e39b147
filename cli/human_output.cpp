/*
 * Turns the run's events into text for people. HumanReporter keeps running counts, and a started
 * or reported file updates them before redraw has bar_text fill a Progress and progress_line fit
 * it to the terminal. Result lines share standard output with the bar, so bar_shown_ records
 * whether a bar must be cleared before other text is written. Paths and error messages go through
 * printable first, and widths are counted in columns, not bytes.
 */
#include "cli/human_output.h"

#include <algorithm>
#include <cmath>

#include "cli/command_line.h"
#include "cli/json_output.h"
#include "cli/utf8.h"
#include "platform/size_text.h"
#include "trelvo/engine/result.h"

namespace trelvo::cli {
namespace {

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";  // U+2026
constexpr std::string_view CLEAR_LINE = "\r\x1B[K";
constexpr std::size_t BAR_CELLS = 20;

// Zero-width ranges are tested first, then double-width ones. U+4E2D lies between 0x2E80 and
// 0xA4CF and gives 2, while 0x303F is taken out of that range and gives 1.
std::size_t code_point_width(char32_t c) {
  const auto in = [c](char32_t low, char32_t high) { return c >= low && c <= high; };
  if (in(0x0300, 0x036F) || in(0x1AB0, 0x1AFF) || in(0x1DC0, 0x1DFF) || in(0x200B, 0x200F) ||
      in(0x20D0, 0x20FF) || in(0xFE00, 0xFE0F) || in(0xFE20, 0xFE2F)) {
    return 0;
  }
  if (in(0x1100, 0x115F) || (in(0x2E80, 0xA4CF) && c != 0x303F) || in(0xAC00, 0xD7A3) ||
      in(0xF900, 0xFAFF) || in(0xFE30, 0xFE4F) || in(0xFF00, 0xFF60) || in(0xFFE0, 0xFFE6) ||
      in(0x1F300, 0x1F64F) || in(0x1F900, 0x1F9FF) || in(0x20000, 0x3FFFD)) {
    return 2;
  }
  return 1;
}

std::string file_name_of(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string signed_size(std::int64_t bytes) {
  // Adding 1 before negating keeps the lowest int64_t from overflowing: for -5, -(-5 + 1) is 4,
  // and the unsigned + 1 gives 5.
  const std::uint64_t magnitude =
      bytes < 0 ? static_cast<std::uint64_t>(-(bytes + 1)) + 1 : static_cast<std::uint64_t>(bytes);
  return (bytes < 0 ? "-" : "") + format_size(magnitude);
}

// A failure or a kept up-to-date copy returns before the sizes are compared. The later notes add
// up, so one result can carry several.
std::string result_text(const FileReport& report) {
  const CompressionResult& r = report.result;
  if (!r.success) return "ERROR: " + r.error.value_or("");
  if (report.up_to_date) return "up to date, its copy kept: " + r.output.value_or("");
  std::string text = format_size(r.orig_size) + " \xE2\x86\x92 " + format_size(r.new_size) +
                     " (reduced " + percent_text(percent_reduced(r.orig_size, r.new_size)) + "%)";
  if (r.kept_original) text += ", the original kept: the compressed copy was not smaller";
  if (r.target_missed_by.value_or(0) > 0) {
    text += ", " + format_size(*r.target_missed_by) + " above the target size";
  }
  if (report.stale_copy) {
    text += ", made again: " + std::string(stale_copy_text(*report.stale_copy));
  }
  return text;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = utf8_sequence_length(text);
    const unsigned char c = static_cast<unsigned char>(text.front());
    // A malformed byte (length 0) becomes one '?' and the scan resumes at the next byte. A C1
    // character becomes a single '?' for both its bytes: C2 9B decodes to U+009B, below 0xA0.
    if (length == 0 || (length == 1 && (c < 0x20 || c == 0x7F)) ||
        (length == 2 && utf8_code_point(text, 2) < 0xA0)) {  // C1 controls
      out += '?';
      text.remove_prefix(std::max<std::size_t>(length, 1));
      continue;
    }
    out += text.substr(0, length);
    text.remove_prefix(length);
  }
  return out;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  while (!text.empty()) {
    const std::size_t length = std::max<std::size_t>(utf8_sequence_length(text), 1);
    width += length == 1 ? 1 : code_point_width(utf8_code_point(text, length));
    text.remove_prefix(length);
  }
  return width;
}

std::string fit_width(std::string_view text, std::size_t columns) {
  if (display_width(text) <= columns) return std::string(text);
  // Returns before columns - 1 below could wrap around to a huge value.
  if (columns == 0) return "";
  std::string out;
  std::size_t width = 0;
  while (!text.empty()) {
    const std::size_t length = std::max<std::size_t>(utf8_sequence_length(text), 1);
    const std::size_t w = length == 1 ? 1 : code_point_width(utf8_code_point(text, length));
    // One column is held back for the ellipsis: "abcdef" in 4 columns keeps "abc". A double-width
    // character with one column left is dropped, so the result may be a column short.
    if (width + w > columns - 1) break;
    out += text.substr(0, length);
    width += w;
    text.remove_prefix(length);
  }
  // Combining marks that belong to the last character kept stay with it.
  while (!text.empty()) {
    const std::size_t length = utf8_sequence_length(text);
    if (length < 2 || code_point_width(utf8_code_point(text, length)) != 0) break;
    out += text.substr(0, length);
    text.remove_prefix(length);
  }
  return out + std::string(ELLIPSIS);
}

std::string duration_text(double seconds) {
  // Rounding once, before the split into units, avoids "60s": 59.6 becomes 60 and prints as
  // "1m00s". Negative input counts as 0.
  const long long s = std::llround(std::max(0.0, seconds));
  const auto two = [](long long v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  if (s < 60) return std::to_string(s) + "s";
  if (s < 3600) return std::to_string(s / 60) + "m" + two(s % 60) + "s";
  return std::to_string(s / 3600) + "h" + two(s / 60 % 60) + "m";
}

std::string progress_line(const Progress& p, std::size_t columns) {
  // Multiplying first keeps the integer division useful: 7 of 30 gives 140 / 30 = 4 cells, where 7
  // / 30 would give 0. An empty run shows a full bar. `reported` must not exceed `total`, or
  // BAR_CELLS - filled wraps around.
  const std::size_t filled = p.total == 0 ? BAR_CELLS : p.reported * BAR_CELLS / p.total;
  std::string line = "[" + std::string(filled, '#') + std::string(BAR_CELLS - filled, '-') + "] " +
                     std::to_string(p.reported) + "/" + std::to_string(p.total) + "  saved " +
                     signed_size(p.saved);
  if (p.stopping) {
    line += "  stopping after the files in progress";
  } else if (p.eta_seconds >= 0) {
    line += "  ETA " + duration_text(p.eta_seconds);
  }
  if (!p.current.empty()) {
    line += "  ";
    for (std::size_t i = 0; i < p.current.size(); ++i) {
      if (i > 0) line += ", ";
      line += printable(p.current[i]);
    }
  }
  return fit_width(line, columns);
}

std::vector<std::string> summary_lines(const RunTotals& t) {
  const auto of_total = [&](std::size_t n) {
    return std::to_string(n) + "/" + std::to_string(t.total) + " file(s)";
  };
  std::vector<std::string> lines;
  if (t.stopped) {
    lines.push_back("Stopped: " + std::to_string(t.total - t.processed) + " of " +
                    std::to_string(t.total) + " file(s) not processed");
  }
  lines.push_back("Success: " + of_total(t.succeeded));
  lines.push_back("Failed: " + of_total(t.failed));
  if (t.up_to_date > 0) lines.push_back("Up to date: " + of_total(t.up_to_date));
  if (!t.unconfined.empty()) lines.push_back("Sandbox off: " + printable(t.unconfined));
  lines.push_back("Total original size: " + format_size(t.original_sum));
  lines.push_back("Total compressed size: " + format_size(t.compressed_sum));
  // The sums are made signed before subtracting, so larger copies give a negative figure: 1000 -
  // 1200 is -200.
  lines.push_back("Saved: " +
                  signed_size(static_cast<std::int64_t>(t.original_sum) -
                              static_cast<std::int64_t>(t.compressed_sum)) +
                  " (" + percent_text(percent_reduced(t.original_sum, t.compressed_sum)) + "%)");
  if (t.skipped_unsupported > 0) {
    lines.push_back("Skipped: " + std::to_string(t.skipped_unsupported) +
                    " file(s) of unsupported kinds in the folders");
  }
  return lines;
}

HumanReporter::HumanReporter(Output& out, Output& err, std::vector<std::string> paths,
                             std::vector<std::uint64_t> sizes, HumanStyle style)
    : out_(out), err_(err), paths_(std::move(paths)), sizes_(std::move(sizes)), style_(style) {
  for (const std::uint64_t size : sizes_) bytes_total_ += size;
  // Quiet overrides live, so redraw does nothing and bar_shown_ stays false in quiet mode.
  if (style_.quiet) style_.live = false;
  redraw();
}

void HumanReporter::file_started(std::size_t index) {
  // The index must be valid for paths_, as bar_text looks it up unchecked. The set keeps the names
  // in list order, whatever order files start in.
  in_progress_.insert(index);
  redraw();
}

void HumanReporter::file_reported(const FileReport& report, const RunTotals&) {
  in_progress_.erase(report.index);
  ++reported_;
  // Failed and up-to-date files count too, since the estimate measures how much of the list is
  // done. A missing size counts as 0.
  bytes_done_ += report.index < sizes_.size() ? sizes_[report.index] : 0;
  const CompressionResult& r = report.result;
  if (r.success && !report.up_to_date) {
    saved_ += static_cast<std::int64_t>(r.orig_size) - static_cast<std::int64_t>(r.new_size);
  }
  if (style_.quiet) {
    if (!r.success) {
      err_.write(std::string(PROGRAM_NAME) + ": " + printable(report.path) + ": " +
                 printable(r.error.value_or("")) + "\n");
    }
    return;
  }
  std::string text = "[" + std::to_string(report.index + 1) + "/" + std::to_string(paths_.size()) +
                     "] " + printable(report.path) + ": " + printable(result_text(report)) + "\n";
  if (style_.verbose) {
    for (const std::string& line : report.log) text += printable(line) + "\n";
  }
  // The text ends in a line break, which leaves the cursor on a fresh row, so no bar is there
  // until redraw puts one back.
  out_.write((bar_shown_ ? std::string(CLEAR_LINE) : std::string()) + text);
  bar_shown_ = false;
  redraw();
}

void HumanReporter::tick() { redraw(); }

void HumanReporter::stopping() {
  stopping_ = true;
  // Without a live bar the notice goes to standard error, in quiet mode too.
  if (style_.live) {
    out_.write(std::string(CLEAR_LINE) + std::string(STOPPING_NOTICE) + "\n");
    bar_shown_ = false;
    redraw();
  } else {
    err_.write(std::string(PROGRAM_NAME) + ": " + std::string(STOPPING_NOTICE) + "\n");
  }
}

void HumanReporter::run_finished(const RunTotals& totals) {
  std::string text = bar_shown_ ? std::string(CLEAR_LINE) : std::string();
  bar_shown_ = false;
  if (!style_.quiet) {
    if (reported_ > 0) text += "\n";
    for (const std::string& line : summary_lines(totals)) text += line + "\n";
  }
  out_.write(text);
}

std::string HumanReporter::bar_text() const {
  Progress p;
  p.total = paths_.size();
  p.reported = reported_;
  p.saved = saved_;
  p.stopping = stopping_;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Assumes the average speed so far: 25 MB of 100 MB after 10 s gives 10 * 75 / 25 = 30 s.
  // std::min stops the unsigned subtraction from wrapping. With no bytes counted, the number of
  // files stands in; with no file reported, the estimate stays at -1 and is not shown.
  if (bytes_done_ > 0) {
    p.eta_seconds = elapsed *
                    static_cast<double>(bytes_total_ - std::min(bytes_done_, bytes_total_)) /
                    static_cast<double>(bytes_done_);
  } else if (reported_ > 0) {
    p.eta_seconds =
        elapsed * static_cast<double>(p.total - reported_) / static_cast<double>(reported_);
  }
  for (const std::size_t index : in_progress_) p.current.push_back(file_name_of(paths_[index]));
  // The last column stays free so that the bar does not wrap: CLEAR_LINE erases just the row the
  // cursor is on.
  return progress_line(p, static_cast<std::size_t>(std::max(out_.columns() - 1, 10)));
}

void HumanReporter::redraw() {
  if (!style_.live) return;
  out_.write(std::string(CLEAR_LINE) + bar_text());
  bar_shown_ = true;
}

}  // namespace trelvo::cli
