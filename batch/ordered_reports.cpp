/*
 * Keeps one slot per file and a head index that only moves forward. Lines of a file whose report
 * has not begun wait in its slot; begin_report sends them, and from then on log passes lines
 * straight through. finished stores the result and lets advance close reports from the head on,
 * until it meets a file without a result. Nothing here locks, so calls on one object must not
 * overlap.
 */
#include "batch/ordered_reports.h"

namespace trelvo {

OrderedReports::OrderedReports(BatchSink& sink, std::size_t total,
                               const std::atomic<bool>& silenced)
    : sink_(sink), silenced_(silenced), files_(total) {
  summary_.total = total;
}

void OrderedReports::started(std::size_t index) {
  files_[index].started = true;
  if (!silenced_) sink_.file_started(index);
  if (index == head_) begin_report(index);
}

void OrderedReports::log(std::size_t index, const std::string& line) {
  File& file = files_[index];
  if (!file.report_begun) {
    file.waiting_lines.push_back(line);
  } else if (!silenced_) {
    sink_.file_log(index, line);
  }
}

void OrderedReports::finished(std::size_t index, const CompressionResult& result) {
  if (!silenced_) sink_.file_done(index, result);
  files_[index].result = result;
  advance();
}

void OrderedReports::report_known() {
  advance();
  // advance stopped at a file without a result; here such gaps are passed over. head_ ends at the
  // size, so all_reported() turns true even with files left out.
  for (; head_ < files_.size(); ++head_) {
    File& file = files_[head_];
    if (!file.result) continue;
    if (!file.report_begun) begin_report(head_);
    summary_.count(*file.result);
    if (!silenced_) sink_.file_finished(head_, *file.result);
  }
}

void OrderedReports::begin_report(std::size_t index) {
  File& file = files_[index];
  file.report_begun = true;
  if (silenced_) return;
  sink_.file_report_begins(index);
  for (const std::string& line : file.waiting_lines) sink_.file_log(index, line);
  file.waiting_lines.clear();
}

void OrderedReports::advance() {
  while (head_ < files_.size() && files_[head_].result) {
    File& file = files_[head_];
    if (!file.report_begun) begin_report(head_);
    const CompressionResult& result = *file.result;
    summary_.count(result);
    if (!silenced_) sink_.file_finished(head_, result);
    ++head_;
    // The new head may have been running for a while: its waiting lines go out now, later ones
    // live. If file 1 finishes before file 0, the end of file 0 closes both in this loop.
    if (head_ < files_.size() && files_[head_].started) begin_report(head_);
  }
}

}  // namespace trelvo
