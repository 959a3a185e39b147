#include "workspace/batch_view.h"

#include <QElapsedTimer>
#include <QKeySequence>
#include <QMainWindow>
#include <QMetaObject>
#include <QObject>
#include <QPushButton>
#include <QShortcut>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

#include "platform/size_text.h"
#include "workspace/dialogs.h"
#include "workspace/file_kinds.h"
#include "workspace/file_list_panel.h"
#include "workspace/settings_card.h"
#include "workspace/style_names.h"
#include "workspace/window_host.h"

namespace trelvo {
namespace {

QString qt_text(const std::string& text) { return QString::fromStdString(text); }

// The longest the UI thread applies events at a stretch before it lets input and painting in.
constexpr qint64 DRAIN_TURN_MS = 8;

// A batch that was stopped before it came to every file.
bool cut_short(const BatchSummary& summary) {
  return summary.stopped && summary.processed < summary.total;
}

std::string summary_text(const BatchSummary& summary) {
  const std::string opening =
      cut_short(summary) ? "Stopped after processing " + std::to_string(summary.processed) +
                               " of " + std::to_string(summary.total) + " file(s)."
                         : "Finished processing " + std::to_string(summary.total) + " file(s)!";
  return opening + "\n\n" + "• Success: " + std::to_string(summary.succeeded) + " file(s)\n" +
         "• Failed: " + std::to_string(summary.failed) + " file(s)\n\n" +
         "• Total original size: " + format_size(summary.original_sum) + "\n" +
         "• Total compressed size: " + format_size(summary.compressed_sum) + "\n\n" +
         "New files are saved in the same folder as the originals (suffix \"" +
         std::string(OUTPUT_SUFFIX) + "\").";
}

}  // namespace

struct BatchView::Run {
  unsigned id = 0;
  // The run's own copy of the list: row i of the table is files[i] until the run ends.
  std::vector<std::string> files;
  // Files whose outcome is known, in whatever order they finished.
  std::size_t done = 0;
  bool stopping = false;
  // Set once the run's closing has begun; events still queued for it are dropped.
  bool closed = false;
  std::unique_ptr<Sink> sink;
  // Declared after the sink it reports to, so that it ends first.
  std::unique_ptr<BatchRun> job;
};

// Events handed over and not yet applied, oldest first. The batch's thread appends; the UI
// thread takes them off in turns of a few milliseconds, so that a burst (the reports of files
// that finished while an earlier one was still running) never holds up input and painting.
struct BatchView::Inbox {
  std::mutex mutex;
  std::deque<std::function<void()>> events;
};

// Receives the events on the batch's thread and hands each one over whole to the UI thread.
class BatchView::Sink final : public BatchSink {
 public:
  Sink(BatchView& view, unsigned run_id) : view_(view), run_id_(run_id) {}

  void file_started(std::size_t index) override {
    hand_over([view = &view_, index] { view->on_file_started(index); });
  }
  void file_report_begins(std::size_t index) override {
    hand_over([view = &view_, index] { view->on_report_begins(index); });
  }
  void file_log(std::size_t, const std::string& line) override {
    hand_over([host = &view_.host_, line] { host->log(line); });
  }
  void file_done(std::size_t index, const CompressionResult& result) override {
    hand_over([view = &view_, index, result] { view->on_file_done(index, result); });
  }
  void file_finished(std::size_t index, const CompressionResult& result) override {
    hand_over([view = &view_, index, result] { view->on_file_finished(index, result); });
  }
  void batch_finished(const BatchSummary& summary) override {
    hand_over([view = &view_, summary] { view->on_batch_finished(summary); });
  }

 private:
  void hand_over(std::function<void()> apply) {
    bool was_empty = false;
    {
      const std::lock_guard lock(view_.inbox_->mutex);
      was_empty = view_.inbox_->events.empty();
      view_.inbox_->events.push_back([view = &view_, run_id = run_id_, apply = std::move(apply)] {
        view->deliver(run_id, apply);
      });
    }
    if (was_empty) view_.post_drain();
  }

  BatchView& view_;
  const unsigned run_id_;
};

BatchView::BatchView(WindowHost& host, FileListPanel& file_list, SettingsCard& settings,
                     BatchOptions options)
    : host_(host),
      file_list_(file_list),
      settings_(settings),
      options_(std::move(options)),
      inbox_(std::make_unique<Inbox>()),
      ui_receiver_(std::make_unique<QObject>()) {
  stop_button_ = host_.make_button(nullptr, QStringLiteral("Stop"), [this] { stop_batch(); });
  stop_button_->setObjectName(STOP_BUTTON_NAME);
  stop_button_->setFont(host_.theme().font_small);
  stop_button_->hide();
  QObject::connect(new QShortcut(QKeySequence(Qt::Key_Escape), host_.window()),
                   &QShortcut::activated, ui_receiver_.get(), [this] { stop_batch(); });
}

BatchView::~BatchView() {
  // The job ends before the receiver its events are handed to.
  run_.reset();
}

void BatchView::start_batch_thread() {
  const std::vector<std::string>& files = file_list_.files();
  if (files.empty()) {
    host_.dialogs().show_message(
        host_.window(), MessageKind::kWarning, QStringLiteral("No files"),
        QStringLiteral("Please add at least 1 file or 1 folder to get started."));
    return;
  }
  const BatchSettings settings = settings_.read_settings();
  file_list_.set_controls_enabled(false);
  file_list_.set_locked(true);

  run_ = std::make_unique<Run>();
  run_->id = ++last_run_id_;
  run_->files = files;
  run_->sink = std::make_unique<Sink>(*this, run_->id);
  stop_button_->setText(QStringLiteral("Stop"));
  stop_button_->setEnabled(true);
  stop_button_->show();

  host_.log("\n=== STARTING TO PROCESS " + std::to_string(files.size()) + " FILE(S) ===");
  show_progress(0, files.size());
  file_list_.start_following();
  try {
    run_->job = std::make_unique<BatchRun>(run_->files, settings, options_, *run_->sink);
    run_->job->start();
  } catch (const std::exception& e) {
    close_with_error(e.what());
  }
}

void BatchView::stop_batch() {
  if (!run_ || run_->closed || run_->stopping) return;
  run_->stopping = true;
  run_->job->request_stop();
  stop_button_->setText(QStringLiteral("Stopping..."));
  stop_button_->setEnabled(false);
}

QWidget* BatchView::stop_button() const { return stop_button_; }

bool BatchView::has_pending_events() const {
  const std::lock_guard lock(inbox_->mutex);
  return !inbox_->events.empty();
}

void BatchView::post_drain() {
  QMetaObject::invokeMethod(
      ui_receiver_.get(), [this] { drain(); }, Qt::QueuedConnection);
}

void BatchView::drain() {
  QElapsedTimer turn;
  turn.start();
  for (;;) {
    std::function<void()> event;
    {
      const std::lock_guard lock(inbox_->mutex);
      if (inbox_->events.empty()) return;
      if (turn.elapsed() >= DRAIN_TURN_MS) break;
      event = std::move(inbox_->events.front());
      inbox_->events.pop_front();
    }
    event();
  }
  post_drain();
}

void BatchView::deliver(unsigned run_id, const std::function<void()>& apply) {
  if (!run_ || run_->id != run_id || run_->closed) return;
  try {
    apply();
  } catch (const std::exception& e) {
    close_with_error(e.what());
  } catch (...) {
    close_with_error("unknown error");
  }
}

void BatchView::on_file_started(std::size_t index) {
  file_list_.set_row_status(index, QStringLiteral("⏳ Processing..."));
}

void BatchView::on_report_begins(std::size_t index) {
  host_.log("\n[" + std::to_string(index + 1) + "/" + std::to_string(run_->files.size()) +
            "] Processing: " + std::string(file_name_of(run_->files.at(index))));
  file_list_.follow(index);
}

void BatchView::on_file_done(std::size_t index, const CompressionResult& result) {
  if (result.success) {
    const std::string percent = percent_text(percent_reduced(result.orig_size, result.new_size));
    file_list_.set_row_status(index, qt_text("✅ Reduced " + percent + "%"));
  } else {
    // A failed result without its message breaks the batch's contract; that ends the run here,
    // before the row changes.
    file_list_.set_row_status(index, QStringLiteral("❌ Error"), qt_text(result.error.value()));
  }
  show_progress(++run_->done, run_->files.size());
}

void BatchView::on_file_finished(std::size_t, const CompressionResult& result) {
  if (result.success) {
    host_.log("   -> Done: " + format_size(result.orig_size) + " → " +
              format_size(result.new_size) + " (reduced " +
              percent_text(percent_reduced(result.orig_size, result.new_size)) + "%)");
  } else {
    host_.log("   -> ERROR: " + result.error.value());
  }
}

void BatchView::show_progress(std::size_t done, std::size_t total) {
  host_.set_progress(static_cast<double>(done) / static_cast<double>(total) * 100.0);
  host_.set_progress_text(
      qt_text("Processed " + std::to_string(done) + "/" + std::to_string(total) + " file(s)"));
}

void BatchView::on_batch_finished(const BatchSummary& summary) {
  run_->closed = true;
  stop_button_->hide();
  const std::string of_total = "/" + std::to_string(summary.total) + " file(s)";
  if (cut_short(summary)) {
    host_.log("\n=== STOPPED ===");
    host_.log("[-] Processed: " + std::to_string(summary.processed) + of_total);
  } else {
    host_.log("\n=== ALL DONE ===");
  }
  host_.log("[-] Success: " + std::to_string(summary.succeeded) + of_total);
  if (summary.failed > 0) host_.log("[-] Failed: " + std::to_string(summary.failed) + of_total);
  host_.log("[-] Total original size: " + format_size(summary.original_sum));
  host_.log("[-] Total compressed size: " + format_size(summary.compressed_sum));
  host_.dialogs().show_message(
      host_.window(), MessageKind::kInformation,
      cut_short(summary) ? QStringLiteral("Stopped") : QStringLiteral("Complete"),
      qt_text(summary_text(summary)));
  finish_batch();
}

void BatchView::finish_batch() {
  run_.reset();
  stop_button_->hide();
  file_list_.set_locked(false);
  file_list_.set_controls_enabled(true);
}

void BatchView::close_with_error(const std::string& message) {
  run_->closed = true;
  if (run_->job) run_->job->abort();
  stop_button_->hide();
  host_.log("[SYSTEM ERROR] " + message);
  host_.dialogs().show_message(
      host_.window(), MessageKind::kError, QStringLiteral("Operation Error"),
      QStringLiteral("An unexpected error occurred:\n") + qt_text(message));
  finish_batch();
}

}  // namespace trelvo
