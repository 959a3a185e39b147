/*
 * Runs the window's batches, one at a time. start_batch_thread settles which rows are skipped or
 * refused and gives the rest to a BatchRun, whose events come back through Sink, wait in Inbox,
 * and are applied on the UI thread by drain and deliver. Run holds the state of the current batch;
 * deliver drops events of a run that is closed or replaced. A normal end and an error both mark
 * the run closed before their dialog and then reach finish_batch, which frees the run, unlocks the
 * file list and adds the paths queued meanwhile.
 */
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

#include "batch/up_to_date.h"
#include "frontend/output_folder.h"
#include "platform/size_text.h"
#include "trelvo/engine/paths.h"
#include "workspace/dialogs.h"
#include "workspace/file_kinds.h"
#include "workspace/file_list_panel.h"
#include "workspace/settings_card.h"
#include "workspace/show_in_folder.h"
#include "workspace/style_names.h"
#include "workspace/window_host.h"
#include "workspace/window_settings.h"

namespace trelvo {
namespace {

QString qt_text(const std::string& text) { return QString::fromStdString(text); }

// The longest the UI thread applies events at a stretch before it lets input and painting in.
constexpr qint64 DRAIN_TURN_MS = 8;
// A run that ends while the window is not the active one tells the desktop, when it took longer
// than this: the user has likely turned to something else.
constexpr qint64 NOTIFY_AFTER_MS = 4000;

// "saved 10.30 MB", or how much larger the copies came out.
std::string saved_text(std::uint64_t orig_size, std::uint64_t new_size) {
  // The sizes are unsigned, so the comparison also decides the order of the subtraction: a larger
  // copy taken from a smaller original would wrap around to a huge number. Equal sizes count as
  // saved.
  return orig_size >= new_size ? "saved " + format_size(orig_size - new_size)
                               : "grew by " + format_size(new_size - orig_size);
}

std::string total_saved_text(std::uint64_t orig_size, std::uint64_t new_size) {
  return orig_size >= new_size
             ? format_size(orig_size - new_size)
             : "none, the copies are " + format_size(new_size - orig_size) + " larger";
}

// The row's tooltip of a file that succeeded: both sizes and what was saved, and whatever the
// copy is not what was asked for.
std::string success_tooltip(const CompressionResult& result, const BatchSettings& settings) {
  // An absent value counts as 0, so the note on the target appears only for a copy above it. It
  // can follow either text, that of a kept original too.
  const std::uint64_t missed_by = result.target_missed_by.value_or(0);
  std::string text;
  if (result.kept_original) {
    text = "The compressed copy was not smaller, so the copy is the original unchanged (" +
           format_size(result.orig_size) + ")";
  } else {
    text = format_size(result.orig_size) + " → " + format_size(result.new_size) + ", " +
           saved_text(result.orig_size, result.new_size);
  }
  if (missed_by > 0) {
    text += "; " + format_size(missed_by) + " above the target of " +
            target_size_text(settings.target_size).toStdString();
  }
  return text;
}

// The figures of a whole run: the batch's, the files decided before it began, and how each
// success came out, counted from the results themselves.
struct RunTotals {
  // Filled in on_batch_finished, in that method's own copy of the totals; until then it holds its
  // defaults, and processed() and cut_short() mean nothing yet.
  BatchSummary batch;
  std::size_t rows = 0;
  std::size_t skipped = 0;
  std::size_t refused = 0;
  // Of the successes: a copy of its own, larger than the input, the input's bytes kept, above
  // the target size.
  std::size_t made = 0;
  std::size_t larger = 0;
  std::size_t kept = 0;
  std::size_t above_target = 0;
  std::string output_folder;
  // Where the first copy of the run went; empty while none has been made.
  std::string first_copy;

  // With 10 rows, 2 skipped, 1 refused and 4 processed by the batch, this is 7, and a stopped
  // batch was cut short. Had the batch processed all 7 it was given, the sum would be 10 and the
  // run would count as finished despite the stop.
  std::size_t processed() const { return batch.processed + skipped + refused; }
  // A run that was stopped before it came to every file.
  bool cut_short() const { return batch.stopped && processed() < rows; }

  // A success raises either kept or made, never both. A copy that grew from 10 MB to 12 MB raises
  // made and larger; above_target can go with any of them. Failures are left to the batch's
  // summary.
  void count(const CompressionResult& result) {
    if (!result.success) return;
    // First in the order the files are done, which need not be the order of the rows.
    if (first_copy.empty() && result.output) first_copy = *result.output;
    if (result.kept_original) {
      ++kept;
    } else {
      ++made;
      if (result.new_size > result.orig_size) ++larger;
    }
    if (result.target_missed_by.value_or(0) > 0) ++above_target;
  }
};

std::string files_text(std::size_t count) { return std::to_string(count) + " file(s)"; }

// Where the copies are, or why there are none.
std::string copies_text(const RunTotals& totals) {
  const std::string suffix = " (suffix \"" + std::string(OUTPUT_SUFFIX) + "\").";
  if (totals.batch.succeeded == 0) {
    // Holds only when skips make up everything processed; a single failed or refused file leads to
    // the plain sentence below.
    if (totals.skipped > 0 && totals.skipped == totals.processed()) {
      return "No new files were made: every copy was already up to date.";
    }
    return "No new files were made.";
  }
  if (totals.output_folder.empty()) {
    return "New files are saved in the same folder as the originals" + suffix;
  }
  return "New files are saved under '" + totals.output_folder +
         "', in folders named as those the originals were added from" + suffix;
}

std::string summary_text(const RunTotals& totals) {
  const BatchSummary& summary = totals.batch;
  const std::string opening =
      totals.cut_short() ? "Stopped after processing " + std::to_string(totals.processed()) +
                               " of " + std::to_string(totals.rows) + " file(s)."
                         : "Finished processing " + std::to_string(totals.rows) + " file(s)!";
  // Refused rows never reached the batch, so its own count of failures lacks them and they are
  // added here.
  std::string text = opening + "\n\n" + "• Success: " + files_text(summary.succeeded) + "\n" +
                     "• Failed: " + files_text(summary.failed + totals.refused) + "\n";
  // Leaves out an outcome that did not occur, so that a plain run has a short summary.
  const auto line_unless_none = [&text](const std::string& what, std::size_t count) {
    if (count > 0) text += "• " + what + ": " + files_text(count) + "\n";
  };
  if (summary.succeeded > 0) text += "• Copies made: " + files_text(totals.made) + "\n";
  line_unless_none("Larger than the original", totals.larger);
  line_unless_none("Kept as the original, no copy was smaller", totals.kept);
  line_unless_none("Above the target size", totals.above_target);
  line_unless_none("Skipped, copy up to date", totals.skipped);
  text += "\n• Total original size: " + format_size(summary.original_sum) + "\n" +
          "• Total compressed size: " + format_size(summary.compressed_sum) + "\n" +
          "• Total saved: " + total_saved_text(summary.original_sum, summary.compressed_sum) +
          "\n\n";
  return text + copies_text(totals);
}

}  // namespace

// Made by start_batch_thread and freed by finish_batch or with the view. Queued events name it by
// id and not by pointer, so one that outlasts its run finds no run or another id and is dropped.
struct BatchView::Run {
  unsigned id = 0;
  WindowSettings settings;
  // The files handed to the batch; file i of the batch is row rows[i] of the table until the run
  // ends.
  std::vector<std::string> files;
  // With five files of which rows 0 and 3 were skipped, this is {1, 2, 4}, and file 2 of the batch
  // is row 4 of the table.
  std::vector<std::size_t> rows;
  // The rows decided before the batch began, and the rest once the batch had their outcome.
  RunTotals totals;
  // Rows whose outcome is known, in whatever order they finished.
  std::size_t done = 0;
  // Of the files that succeeded so far.
  std::uint64_t original_sum = 0;
  std::uint64_t compressed_sum = 0;
  // Set by the first stop, so that a second one does nothing.
  bool stopping = false;
  QElapsedTimer since_start;
  // Between a file's file_report_begins and its file_finished.
  bool report_open = false;
  // Lines given to note() while a report is open; they are logged when it ends, so that they do
  // not land between the lines of a file.
  std::vector<std::string> held_notes;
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
  // Guards `events`. It is released before an event is run, so a slow event does not block the
  // batch's thread.
  std::mutex mutex;
  std::deque<std::function<void()>> events;
};

// Receives the events on the batch's thread and hands each one over whole to the UI thread.
class BatchView::Sink final : public BatchSink {
 public:
  Sink(BatchView& view, unsigned run_id) : view_(view), run_id_(run_id) {}

  // This and the overrides below copy their arguments into the event, because it is applied after
  // the call has returned and the references may have ended.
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
  // Only the event that finds the inbox empty posts a drain. If others are waiting, a drain is
  // already posted or running, and it does not give up until it has seen the inbox empty under
  // this same lock. A burst therefore does not flood the UI thread's queue with one call per
  // event.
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
  // The window owns the shortcut and may outlive this view; with ui_receiver_ as its context, the
  // connection ends when the view does.
  QObject::connect(new QShortcut(QKeySequence(Qt::Key_Escape), host_.window()),
                   &QShortcut::activated, ui_receiver_.get(), [this] { stop_batch(); });
}

BatchView::~BatchView() {
  // The job ends before the receiver its events are handed to.
  run_.reset();
}

// The order matters. The list is locked first, because rows are known by their position until
// finish_batch. The run must exist before plan_copies, which reads its settings and fills its
// files, rows and totals, and the sink before the job that reports to it.
void BatchView::start_batch_thread() {
  const std::vector<std::string>& files = file_list_.files();
  if (files.empty()) {
    host_.dialogs().show_message(
        host_.window(), MessageKind::kWarning, QStringLiteral("No files"),
        QStringLiteral("Please add at least 1 file or 1 folder to get started."));
    return;
  }
  const WindowSettings settings = settings_.read_window_settings();
  file_list_.set_controls_enabled(false);
  file_list_.set_locked(true);

  run_ = std::make_unique<Run>();
  run_->id = ++last_run_id_;
  run_->since_start.start();
  run_->settings = settings;
  run_->totals.rows = files.size();
  run_->totals.output_folder = settings.output_folder;
  run_->sink = std::make_unique<Sink>(*this, run_->id);
  stop_button_->setText(QStringLiteral("Stop"));
  stop_button_->setEnabled(true);
  stop_button_->show();

  host_.log("\n=== STARTING TO PROCESS " + std::to_string(files.size()) + " FILE(S) ===");
  const std::vector<std::string> copy_paths = plan_copies(files, file_list_.given_paths());
  // Shows the rows that plan_copies has already decided: with 2 of 8 skipped, the bar starts at 25
  // percent.
  show_progress();
  file_list_.start_following();
  // Every row was skipped or refused, so no job is made. An empty summary takes the run through
  // its usual ending, where the counts of skipped and refused rows are added; run_ is gone
  // afterwards.
  if (run_->files.empty()) {
    on_batch_finished(BatchSummary{});
    return;
  }
  try {
    BatchOptions options = options_;
    options.output_paths = copy_paths;
    run_->job = std::make_unique<BatchRun>(run_->files, settings.compress, options, *run_->sink);
    run_->job->start();
  } catch (const std::exception& e) {
    // Reached when the job cannot be made or cannot start, so run_->job may still be null here.
    close_with_error(e.what());
  }
}

// Sorts each row into one of three: skipped, refused, or appended to run_->files with its row
// number in run_->rows. With an output folder the returned paths match run_->files one for one;
// without it the result stays empty.
std::vector<std::string> BatchView::plan_copies(const std::vector<std::string>& files,
                                                const std::vector<std::string>& given) {
  const WindowSettings& settings = run_->settings;
  const bool in_folder = !settings.output_folder.empty();
  std::vector<std::string> batch_copies;
  for (std::size_t row = 0; row < files.size(); ++row) {
    const std::string& file = files[row];
    const std::string copy = in_folder
                                 ? mirrored_copy_path(settings.output_folder, given.at(row), file)
                                 : output_path_for(file);
    // Comes before make_copy_folder, so that a skipped row creates no folder. A copy that is stale
    // is only logged with its reason, and the row goes on to the batch.
    if (settings.skip_existing) {
      const CopyCheck check = check_copy(file, copy, settings.compress);
      if (check.up_to_date) {
        ++run_->totals.skipped;
        // The batch sends no events for this row, so it has to be counted as done here for the
        // progress to reach the total.
        ++run_->done;
        file_list_.set_row_status(
            row, QStringLiteral("⏭️ Skipped: copy up to date"),
            qt_text("The copy '" + copy + "' (" + format_size(check.copy_size) +
                    ") was made from this file as it is, with these settings; it was left as "
                    "it is."));
        file_list_.set_row_result(row, qt_text(format_size(check.copy_size)), QString(), copy);
        host_.log("[System] Skipped '" + std::string(file_name_of(file)) +
                  "': its copy is up to date.");
        continue;
      }
      if (check.stale) {
        host_.log("[System] Making the copy of '" + std::string(file_name_of(file)) +
                  "' again: " + std::string(stale_copy_text(*check.stale)) + ".");
      }
    }
    if (in_folder) {
      // A returned text is the reason the folder cannot be used. The row ends as an error, and its
      // copy path is not added, which keeps batch_copies in step with run_->files.
      if (const std::optional<std::string> refusal = make_copy_folder(copy)) {
        ++run_->totals.refused;
        ++run_->done;
        file_list_.set_row_status(row, QStringLiteral("❌ Error"), qt_text(*refusal));
        host_.log("[System] Not processed '" + std::string(file_name_of(file)) + "': " + *refusal);
        continue;
      }
      batch_copies.push_back(copy);
    }
    run_->files.push_back(file);
    run_->rows.push_back(row);
  }
  return batch_copies;
}

// The button and the Escape key both come here, so it must bear being called without a run, after
// the closing has begun, or twice. It does not end the run: the files in progress finish, and
// on_batch_finished does the closing.
void BatchView::stop_batch() {
  if (!run_ || run_->closed || run_->stopping) return;
  run_->stopping = true;
  run_->job->stop(BatchEnd::kAfterFilesInProgress);
  stop_button_->setText(QStringLiteral("Stopping..."));
  stop_button_->setEnabled(false);
}

QWidget* BatchView::stop_button() const { return stop_button_; }

bool BatchView::has_pending_events() const {
  const std::lock_guard lock(inbox_->mutex);
  return !inbox_->events.empty();
}

// A queued call even from the UI thread itself, so when drain posts its own successor, control
// first goes back to the event loop.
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
      // Tested before the time, so that an emptied inbox leaves no drain posted; the next
      // hand_over finds it empty and posts one. Leaving with events still inside has to post a
      // drain, because hand_over would not.
      if (inbox_->events.empty()) return;
      // The time is looked at between events and not during one, so a turn can run past 8 ms by
      // the length of its last event.
      if (turn.elapsed() >= DRAIN_TURN_MS) break;
      event = std::move(inbox_->events.front());
      inbox_->events.pop_front();
    }
    // Run without the lock: an event can show a dialog, and the batch's thread must be able to
    // append in the meantime.
    event();
  }
  post_drain();
}

// The gate for events from the batch: past it, the handlers can use run_ without checking it.
// Whatever an event throws ends the run with an error dialog instead of escaping into Qt's event
// loop.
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

// `index` counts the batch's files, and rows.at turns it into a table row. An index out of range
// throws, which deliver turns into the end of the run.
void BatchView::on_file_started(std::size_t index) {
  file_list_.set_row_status(run_->rows.at(index), QStringLiteral("⏳ Processing..."));
}

// The numbers count the batch's files and not the table's rows: with 2 of 5 files skipped, the
// first report reads [1/3].
void BatchView::on_report_begins(std::size_t index) {
  run_->report_open = true;
  host_.log("\n[" + std::to_string(index + 1) + "/" + std::to_string(run_->files.size()) +
            "] Processing: " + std::string(file_name_of(run_->files.at(index))));
  file_list_.follow(run_->rows.at(index));
}

// Updates the row, the totals and the progress; the log lines are left to on_file_finished, a
// separate event.
void BatchView::on_file_done(std::size_t index, const CompressionResult& result) {
  const std::size_t row = run_->rows.at(index);
  if (result.success) {
    const BatchSettings& settings = run_->settings.compress;
    const std::string percent = percent_text(percent_reduced(result.orig_size, result.new_size));
    const bool above_target = result.target_missed_by.value_or(0) > 0;
    // A kept original takes precedence over a missed target; the tooltip still mentions both.
    QString status = result.kept_original ? QStringLiteral("➖ Kept original")
                     : above_target       ? qt_text("⚠️ Reduced " + percent + "%, above target")
                                          : qt_text("✅ Reduced " + percent + "%");
    file_list_.set_row_status(row, status, qt_text(success_tooltip(result, settings)));
    file_list_.set_row_result(row, qt_text(format_size(result.new_size)), qt_text(percent + "%"),
                              result.output.value_or(std::string()));
    // These sums feed the progress text while the run lasts; the closing figures come from the
    // batch's summary.
    run_->original_sum += result.orig_size;
    run_->compressed_sum += result.new_size;
  } else {
    // A failed result without its message breaks the batch's contract; that ends the run here,
    // before the row changes.
    file_list_.set_row_status(row, QStringLiteral("❌ Error"), qt_text(result.error.value()));
  }
  run_->totals.count(result);
  ++run_->done;
  show_progress();
}

void BatchView::on_file_finished(std::size_t, const CompressionResult& result) {
  if (result.success) {
    host_.log("   -> Done: " + format_size(result.orig_size) + " → " +
              format_size(result.new_size) + " (reduced " +
              percent_text(percent_reduced(result.orig_size, result.new_size)) + "%)" +
              (result.kept_original ? ", kept the original: the copy was not smaller" : ""));
  } else {
    host_.log("   -> ERROR: " + result.error.value());
  }
  // Cleared before the held notes are logged, so that they follow the file's closing line and
  // later notes go straight to the log.
  run_->report_open = false;
  log_held_notes();
}

// The total is at least 1, as start_batch_thread returns early on an empty list. With 3 of 8 rows
// done the bar stands at 37.5 percent.
void BatchView::show_progress() {
  const std::size_t total = run_->totals.rows;
  host_.set_progress(static_cast<double>(run_->done) / static_cast<double>(total) * 100.0);
  std::string text =
      "Processed " + std::to_string(run_->done) + "/" + std::to_string(total) + " file(s)";
  // The sum is 0 until a file has succeeded, and until then there is no saving to speak of.
  if (run_->original_sum > 0) text += ", " + saved_text(run_->original_sum, run_->compressed_sum);
  host_.set_progress_text(qt_text(text));
}

void BatchView::on_batch_finished(const BatchSummary& summary) {
  // A stop can end the batch within a report.
  run_->report_open = false;
  log_held_notes();
  // Set before the dialogs: if events are handled while one is open, deliver drops those of this
  // run and stop_batch ignores the Escape key.
  run_->closed = true;
  stop_button_->hide();
  RunTotals totals = run_->totals;
  // cut_short() and processed() read the batch's summary, so it has to be in place before either
  // is asked.
  totals.batch = summary;
  const std::string of_total = "/" + std::to_string(totals.rows) + " file(s)";
  if (totals.cut_short()) {
    host_.log("\n=== STOPPED ===");
    host_.log("[-] Processed: " + std::to_string(totals.processed()) + of_total);
  } else {
    host_.log("\n=== ALL DONE ===");
  }
  host_.log("[-] Success: " + std::to_string(summary.succeeded) + of_total);
  const std::size_t failed = summary.failed + totals.refused;
  if (failed > 0) host_.log("[-] Failed: " + std::to_string(failed) + of_total);
  if (totals.skipped > 0) host_.log("[-] Skipped: " + std::to_string(totals.skipped) + of_total);
  host_.log("[-] Total original size: " + format_size(summary.original_sum));
  host_.log("[-] Total compressed size: " + format_size(summary.compressed_sum));
  if (run_->since_start.elapsed() > NOTIFY_AFTER_MS && !host_.window()->isActiveWindow()) {
    const std::string outcome = totals.cut_short()
                                    ? "Stopped after " + files_text(totals.processed())
                                    : "Finished " + files_text(totals.rows);
    host_.dialogs().notify(
        host_.window(), QStringLiteral("Trelvo: the batch has ended"),
        qt_text(outcome + ": " + std::to_string(summary.succeeded) + " succeeded, " +
                std::to_string(summary.failed + totals.refused) + " failed; " +
                saved_text(summary.original_sum, summary.compressed_sum) + "."));
  }
  // The chosen output folder comes first, then the folder of the first copy; the text is empty if
  // no folder was set and no success named its copy.
  const std::string folder = !totals.output_folder.empty() ? totals.output_folder
                             : !totals.first_copy.empty()  ? folder_to_show(totals.first_copy)
                                                           : std::string();
  host_.dialogs().show_summary(
      host_.window(), totals.cut_short() ? QStringLiteral("Stopped") : QStringLiteral("Complete"),
      qt_text(summary_text(totals)), folder);
  finish_batch();
}

// The shared last step of both endings. The run goes first, and its job with it, so nothing below
// may use run_; the list is unlocked before the queued paths are added to it.
void BatchView::finish_batch() {
  run_.reset();
  stop_button_->hide();
  file_list_.set_locked(false);
  file_list_.set_controls_enabled(true);
  if (queued_.empty()) return;
  const std::vector<std::string> queued = std::move(queued_);
  // Emptied before add_paths is called, so that the same paths are not added again after the next
  // batch.
  queued_.clear();
  host_.log("[System] Adding the " + std::to_string(queued.size()) +
            " path(s) given during the batch.");
  file_list_.add_paths(queued);
}

// Ends the batch with no dialog, log line or call to finish_batch. Closing the run first makes
// deliver drop events still queued; the run object itself stays.
void BatchView::quit_batch() {
  if (!run_) return;
  run_->closed = true;
  if (run_->job) run_->job->stop(BatchEnd::kSilently);
}

// Adding to the list during a batch could upset the row numbers the run relies on, so the paths
// wait in queued_ until finish_batch.
void BatchView::take_paths(const std::vector<std::string>& paths) {
  if (!batch_running()) {
    file_list_.add_paths(paths);
    return;
  }
  queued_.insert(queued_.end(), paths.begin(), paths.end());
  note("[System] Queued " + std::to_string(paths.size()) +
       " path(s) given during the batch: " + DURING_BATCH_HINT);
}

void BatchView::note(const std::string& line) {
  if (run_ && run_->report_open) {
    run_->held_notes.push_back(line);
  } else {
    host_.log(line);
  }
}

void BatchView::log_held_notes() {
  for (const std::string& line : run_->held_notes) host_.log(line);
  run_->held_notes.clear();
}

// The ending for a batch that could not start and for an event that threw. Held notes are logged
// first so that the error line comes after them, and the job is told to stop before the dialog is
// shown.
void BatchView::close_with_error(const std::string& message) {
  run_->report_open = false;
  log_held_notes();
  run_->closed = true;
  if (run_->job) run_->job->stop(BatchEnd::kSilently);
  stop_button_->hide();
  host_.log("[SYSTEM ERROR] " + message);
  host_.dialogs().show_message(
      host_.window(), MessageKind::kError, QStringLiteral("Operation Error"),
      QStringLiteral("An unexpected error occurred:\n") + qt_text(message));
  finish_batch();
}

}  // namespace trelvo
