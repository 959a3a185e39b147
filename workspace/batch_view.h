// The batch run as the window shows it: the run action, and the batch's events turned into row
// statuses, log lines, the progress row and the closing dialog.
//
// UI thread only, but for the batch's events: the batch delivers them on a thread of its own,
// and each is handed over whole to the UI thread and applied there in the order it was
// delivered, a short turn at a time of the event loop.
#ifndef TRELVO_WORKSPACE_BATCH_VIEW_H_
#define TRELVO_WORKSPACE_BATCH_VIEW_H_

#include <QString>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_run.h"

class QObject;
class QPushButton;
class QWidget;

namespace trelvo {

class FileListPanel;
class SettingsCard;
class WindowHost;

// What becomes of paths given while a batch runs.
inline constexpr char DURING_BATCH_HINT[] = "they join the list once the batch has finished.";

class BatchView {
 public:
  // Batches run with `options`.
  BatchView(WindowHost& host, FileListPanel& file_list, SettingsCard& settings,
            BatchOptions options);
  BatchView(const BatchView&) = delete;
  BatchView& operator=(const BatchView&) = delete;
  // A batch still running is aborted: its workers end and their temporary files go.
  ~BatchView();

  // The run action: checks the list, reads the settings, locks the list, decides where the copies
  // go and which files are skipped, and starts the batch.
  void start_batch_thread();
  // Esc and the Stop button: the files in progress finish, no other file begins.
  void stop_batch();
  // The window is closing during a batch: its workers end now and their temporary files go, and
  // nothing more of it is shown.
  void quit_batch();
  // From the run action until the final step of the run.
  bool batch_running() const { return run_ != nullptr; }

  // Paths dropped on the window or handed over by a later start: added to the list now, or, while
  // a batch runs, queued and added in their order once it has ended.
  void take_paths(const std::vector<std::string>& paths);
  // The paths queued during the batch, not yet added.
  const std::vector<std::string>& queued_paths() const { return queued_; }
  // True while events the batch has handed over wait to be applied; may be called from any
  // thread.
  bool has_pending_events() const;

  // The batches from the next run on run with `options`.
  void use_options(BatchOptions options) { options_ = std::move(options); }

  // The Stop button, shown only while a batch runs; the shell places it, and the window owns it
  // from then on.
  QWidget* stop_button() const;

 private:
  class Sink;
  struct Inbox;
  struct Run;

  // The handlers of the batch's events, on the UI thread.
  void on_file_started(std::size_t index);
  void on_report_begins(std::size_t index);
  // A file's row and the progress row, as soon as the file is done; its log lines follow in
  // list order.
  void on_file_done(std::size_t index, const CompressionResult& result);
  void on_file_finished(std::size_t index, const CompressionResult& result);
  void on_batch_finished(const BatchSummary& summary);
  // The bar and its label at the rows done of the run's, with the bytes saved so far.
  void show_progress();
  // Where the copy of each row goes. Rows that are skipped or whose folder cannot be made get
  // their status now; the others join the run's files. Returns the copies of those files, or none
  // when every copy goes beside its input.
  std::vector<std::string> plan_copies(const std::vector<std::string>& files,
                                       const std::vector<std::string>& given);
  // Has the UI thread apply the events in the inbox, a turn at a time.
  void post_drain();
  void drain();
  // Runs `apply` for an event of the run `run_id`, unless that run has been closed; an error it
  // raises ends the run through the catch-all.
  void deliver(unsigned run_id, const std::function<void()>& apply);
  // The final step of a run: the list unlocked, the five buttons back, the run button's caption.
  void finish_batch();
  // Closes a run that an unexpected error ended: its log line, the error box, the final step.
  void close_with_error(const std::string& message);
  // A line of the window's own: logged at once between two files' reports, else held until the
  // report of the file in progress has ended, so that it never splits one.
  void note(const std::string& line);
  void log_held_notes();

  WindowHost& host_;
  FileListPanel& file_list_;
  SettingsCard& settings_;
  BatchOptions options_;
  std::unique_ptr<Inbox> inbox_;
  std::unique_ptr<QObject> ui_receiver_;
  std::unique_ptr<Run> run_;
  unsigned last_run_id_ = 0;
  QPushButton* stop_button_ = nullptr;
  std::vector<std::string> queued_;
};

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_BATCH_VIEW_H_
