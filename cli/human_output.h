// The output for people: a line per file, a progress bar redrawn in place while standard output
// is a terminal, and the run's figures at the end.
#ifndef TRELVO_CLI_HUMAN_OUTPUT_H_
#define TRELVO_CLI_HUMAN_OUTPUT_H_

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"
#include "cli/report.h"

namespace trelvo::cli {

// `text` safe to show on a terminal: control characters (a file name may hold an escape
// sequence or a line break) and bytes that are not well-formed UTF-8 become '?'.
std::string printable(std::string_view text);
// Terminal columns taken by well-formed UTF-8 text: combining marks take none, East Asian wide
// characters two, everything else one.
std::size_t display_width(std::string_view text);
// The longest start of `text` that fits `columns`, cut at a character boundary, with "…" where
// something was cut.
std::string fit_width(std::string_view text, std::size_t columns);
// "45s", "3m05s", "1h02m".
std::string duration_text(double seconds);

struct Progress {
  std::size_t total = 0;
  std::size_t reported = 0;
  std::int64_t saved = 0;            // below 0 when copies came out larger
  double eta_seconds = -1;           // below 0: not known yet
  std::vector<std::string> current;  // names of the files in progress
  bool stopping = false;
};

// One line, at most `columns` wide, without a line break.
std::string progress_line(const Progress& progress, std::size_t columns);

// The closing figures, one line each.
std::vector<std::string> summary_lines(const RunTotals& totals);

struct HumanStyle {
  bool live = false;  // redraw a progress bar (standard output is a terminal)
  bool quiet = false;
  bool verbose = false;
};

class HumanReporter : public Reporter {
 public:
  // `paths` and `sizes` are the run's list and each file's size in bytes, for the bar's estimate.
  HumanReporter(Output& out, Output& err, std::vector<std::string> paths,
                std::vector<std::uint64_t> sizes, HumanStyle style);
  void file_started(std::size_t index) override;
  void file_reported(const FileReport& report, const RunTotals& so_far) override;
  void tick() override;
  void stopping() override;
  void run_finished(const RunTotals& totals) override;

 private:
  void redraw();
  std::string bar_text() const;

  Output& out_;
  Output& err_;
  std::vector<std::string> paths_;
  std::vector<std::uint64_t> sizes_;
  HumanStyle style_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::set<std::size_t> in_progress_;
  std::size_t reported_ = 0;
  std::uint64_t bytes_total_ = 0;
  std::uint64_t bytes_done_ = 0;
  std::int64_t saved_ = 0;
  bool stopping_ = false;
  bool bar_shown_ = false;
};

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_HUMAN_OUTPUT_H_
