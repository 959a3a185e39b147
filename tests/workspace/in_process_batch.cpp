/*
 * Compresses a list of files one after another on a thread of its own and reports to the sink from
 * that thread. The factory keeps the engine call and gives each new job a copy; start() launches
 * the thread and run() loops over the files. Two atomic flags steer the loop: stop_ alone ends it
 * before the next file and still sends a summary, while aborted_ also silences every later event.
 */
#include "tests/workspace/in_process_batch.h"

#include <atomic>
#include <exception>
#include <thread>

namespace trelvo::testing {
namespace {

class InProcessBatch final : public BatchJob {
 public:
  InProcessBatch(std::vector<std::string> files, BatchSettings settings, BatchSink& sink,
                 Compressor compress)
      : files_(std::move(files)),
        settings_(settings),
        sink_(sink),
        compress_(std::move(compress)) {}

  // Joins the thread, so the sink must outlive the job.
  ~InProcessBatch() override { abort(); }

  void start() override {
    thread_ = std::thread([this] { run(); });
  }
  void request_stop() override { stop_ = true; }
  void abort() override {
    // Set before stop_, so a loop that ends because of this stop also sees the abort and sends no
    // summary.
    aborted_ = true;
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    BatchSummary summary;
    summary.total = files_.size();
    for (std::size_t i = 0; i < files_.size() && !stop_; ++i) {
      sink_.file_started(i);
      sink_.file_report_begins(i);
      CompressionResult result;
      // An exception that left the thread function would end the whole process, so it becomes this
      // file's error.
      try {
        result = compress_(files_[i], settings_.quality, settings_.max_size,
                           [this, i](const std::string& line) {
                             if (!aborted_) sink_.file_log(i, line);
                           });
      } catch (const std::exception& e) {
        result = CompressionResult{};
        result.error = e.what();
      } catch (...) {
        result = CompressionResult{};
        result.error = "unknown error";
      }
      if (aborted_) return;
      summary.count(result);
      sink_.file_done(i, result);
      sink_.file_finished(i, result);
    }
    if (aborted_) return;
    summary.stopped = summary.processed < summary.total;
    sink_.batch_finished(summary);
  }

  const std::vector<std::string> files_;
  const BatchSettings settings_;
  BatchSink& sink_;
  const Compressor compress_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> aborted_{false};
  std::thread thread_;
};

}  // namespace

BatchJobFactory in_process_batches(Compressor compress) {
  return [compress = std::move(compress)](std::vector<std::string> files, BatchSettings settings,
                                          std::vector<std::string>,
                                          BatchSink& sink) -> std::unique_ptr<BatchJob> {
    return std::make_unique<InProcessBatch>(std::move(files), settings, sink, compress);
  };
}

}  // namespace trelvo::testing
