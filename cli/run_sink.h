// Turns a batch's events into the run's reports: files the batch never saw (a path that does not
// exist) take their place in list order, the engine's lines are gathered per file, and the totals
// are counted. The batch's thread and the main thread both call in; one lock orders them.
#ifndef TRELVO_CLI_RUN_SINK_H_
#define TRELVO_CLI_RUN_SINK_H_

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "cli/inputs.h"
#include "cli/report.h"

namespace trelvo::cli {

class RunSink : public BatchSink {
 public:
  // `wake` is called (from any thread) when the batch has finished or the output failed.
  RunSink(const InputList& list, Reporter& reporter, std::function<void()> wake);

  // The paths to hand to the batch, in list order.
  const std::vector<std::string>& batch_paths() const { return batch_paths_; }
  // Where the copies of batch_paths() go, in the same order.
  const std::vector<std::string>& batch_copy_paths() const { return batch_copy_paths_; }

  void file_started(std::size_t index) override;
  void file_report_begins(std::size_t index) override;
  void file_log(std::size_t index, const std::string& line) override;
  void file_finished(std::size_t index, const CompressionResult& result) override;
  void batch_finished(const BatchSummary& summary) override;

  void tick();
  void stopping();
  // Reports the refused and up-to-date inputs still due, after a stop too, and the totals. With
  // no batch to run, `stopped` is false and every input is reported here.
  RunTotals finish(bool stopped);

  bool batch_done() const;
  bool batch_stopped() const;
  // The message of the first failed write to the output, once one failed.
  std::optional<std::string> output_failure() const;

 private:
  template <typename F>
  void report(F&& f);
  void report_refused_before(std::size_t list_index);
  // A new report of the input at `list_index`, with what its list entry tells.
  void begin_report(std::size_t list_index);

  const InputList& list_;
  Reporter& reporter_;
  std::function<void()> wake_;
  std::vector<std::string> batch_paths_;
  std::vector<std::string> batch_copy_paths_;
  std::vector<std::size_t> list_index_of_;  // batch index -> list index

  mutable std::mutex mutex_;
  std::size_t next_list_index_ = 0;  // the first input not yet reported
  FileReport pending_;
  RunTotals totals_;
  bool batch_done_ = false;
  bool batch_stopped_ = false;
  std::optional<std::string> output_failure_;
};

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_RUN_SINK_H_
