/*
 * Maps the batch's indexes to list indexes and merges two streams of reports: files the batch
 * handles, and refused or up-to-date inputs it is not given. next_list_index_ is the shared
 * cursor: when a batch file's report begins, inputs still due ahead of it are reported, and
 * finish() reports the remainder. Log lines gather in pending_ between file_report_begins() and
 * file_finished(). The public calls that touch this changing state take the lock, and the private
 * helpers rely on it being held.
 */
#include "cli/run_sink.h"

#include "cli/output.h"

namespace trelvo::cli {

RunSink::RunSink(const InputList& list, Reporter& reporter, std::function<void()> wake)
    : list_(list), reporter_(reporter), wake_(std::move(wake)) {
  for (std::size_t i = 0; i < list.inputs.size(); ++i) {
    // Skipped inputs leave gaps: with the second of three refused, list_index_of_ is {0, 2}, so
    // batch index 1 is list index 2.
    if (list.inputs[i].refusal || list.inputs[i].up_to_date) continue;
    batch_paths_.push_back(list.inputs[i].path);
    batch_copy_paths_.push_back(list.inputs[i].copy_path);
    list_index_of_.push_back(i);
  }
  totals_.total = list.inputs.size();
  totals_.skipped_unsupported = list.skipped_unsupported;
}

// Runs one reporter call under the lock; after a failed write nothing more is written.
template <typename F>
void RunSink::report(F&& f) {
  if (output_failure_) return;
  try {
    f();
  } catch (const OutputError& e) {
    output_failure_ = e.what();
    // The lock is held here, so the callback must not call back into the sink.
    if (wake_) wake_();
  }
}

void RunSink::report_refused_before(std::size_t list_index) {
  for (; next_list_index_ < list_index; ++next_list_index_) {
    const Input& input = list_.inputs[next_list_index_];
    // A file of the batch's that comes without a report was in progress when it stopped.
    if (!input.refusal && !input.up_to_date) continue;
    FileReport refused;
    refused.index = next_list_index_;
    refused.path = input.path;
    if (input.up_to_date) {
      refused.up_to_date = true;
      refused.result.success = true;
      refused.result.orig_size = input.size;
      refused.result.new_size = input.copy_size;
      refused.result.output = input.copy_path;
      ++totals_.processed;
      ++totals_.up_to_date;
    } else {
      refused.result.error = input.refusal;
      totals_.count(refused.result);
    }
    report([&] { reporter_.file_reported(refused, totals_); });
  }
}

void RunSink::file_started(std::size_t index) {
  const std::lock_guard lock(mutex_);
  report([&] { reporter_.file_started(list_index_of_.at(index)); });
}

void RunSink::file_report_begins(std::size_t index) {
  const std::lock_guard lock(mutex_);
  const std::size_t list_index = list_index_of_.at(index);
  report_refused_before(list_index);
  begin_report(list_index);
}

void RunSink::begin_report(std::size_t list_index) {
  pending_ = FileReport{};
  pending_.index = list_index;
  pending_.path = list_.inputs[list_index].path;
  pending_.stale_copy = list_.inputs[list_index].stale_copy;
}

// Lines go to whichever report is pending, so a file's lines must come between its begin and its
// finish.
void RunSink::file_log(std::size_t, const std::string& line) {
  const std::lock_guard lock(mutex_);
  pending_.log.push_back(line);
}

void RunSink::file_finished(std::size_t index, const CompressionResult& result) {
  const std::lock_guard lock(mutex_);
  const std::size_t list_index = list_index_of_.at(index);
  // Covers a file that finishes without file_report_begins(). The path is compared as well because
  // a blank pending_ has index 0, just like the first input.
  if (pending_.index != list_index || pending_.path != list_.inputs[list_index].path) {
    begin_report(list_index);
  }
  pending_.result = result;
  next_list_index_ = list_index + 1;
  totals_.count(result);
  report([&] { reporter_.file_reported(pending_, totals_); });
}

void RunSink::batch_finished(const BatchSummary& summary) {
  {
    const std::lock_guard lock(mutex_);
    batch_done_ = true;
    batch_stopped_ = summary.stopped;
    // Of the totals, only this one is taken from the summary; the sink counts the files itself as
    // they are reported.
    totals_.unconfined = summary.unconfined;
  }
  // Called with the lock released, so the woken thread can read batch_done() at once.
  if (wake_) wake_();
}

void RunSink::tick() {
  const std::lock_guard lock(mutex_);
  report([&] { reporter_.tick(); });
}

void RunSink::stopping() {
  const std::lock_guard lock(mutex_);
  report([&] { reporter_.stopping(); });
}

RunTotals RunSink::finish(bool stopped) {
  const std::lock_guard lock(mutex_);
  report_refused_before(list_.inputs.size());
  totals_.stopped = stopped;
  report([&] { reporter_.run_finished(totals_); });
  return totals_;
}

bool RunSink::batch_done() const {
  const std::lock_guard lock(mutex_);
  return batch_done_;
}

bool RunSink::batch_stopped() const {
  const std::lock_guard lock(mutex_);
  return batch_stopped_;
}

std::optional<std::string> RunSink::output_failure() const {
  const std::lock_guard lock(mutex_);
  return output_failure_;
}

}  // namespace trelvo::cli
