// Turns the events of files that run at once into the sink's list-order reports: the report of
// the head file goes out live, those of later files wait until every earlier file has finished.
// Each file's outcome is also told at once, in the order the files finish.
#ifndef TRELVO_BATCH_ORDERED_REPORTS_H_
#define TRELVO_BATCH_ORDERED_REPORTS_H_

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_events.h"

namespace trelvo {

class OrderedReports {
 public:
  // Nothing reaches the sink once `silenced` is set.
  OrderedReports(BatchSink& sink, std::size_t total, const std::atomic<bool>& silenced);

  // Files start in list order.
  void started(std::size_t index);
  void log(std::size_t index, const std::string& line);
  void finished(std::size_t index, const CompressionResult& result);
  // After a stop at once: every file that has its outcome is reported, in list order, passing
  // over the files without one.
  void report_known();

  // Every file whose report went out, counted into the summary.
  const BatchSummary& summary() const { return summary_; }
  bool all_reported() const { return head_ == files_.size(); }

 private:
  struct File {
    bool started = false;
    bool report_begun = false;
    std::vector<std::string> waiting_lines;
    std::optional<CompressionResult> result;
  };
  void begin_report(std::size_t index);
  void advance();

  BatchSink& sink_;
  const std::atomic<bool>& silenced_;
  std::vector<File> files_;
  std::size_t head_ = 0;  // the first file whose report has not ended
  BatchSummary summary_;
};

}  // namespace trelvo

#endif  // TRELVO_BATCH_ORDERED_REPORTS_H_
