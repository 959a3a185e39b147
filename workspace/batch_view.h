// The batch run as the window shows it: the run action, and the batch's events turned into row
// statuses, log lines, the progress row and the closing dialog.
//
// The batch delivers its events on a thread of its own; each event is handed over whole to the
// UI thread and applied there in the order it was delivered, a few milliseconds' worth per turn
// of the event loop. Nothing else here leaves the UI thread.
#ifndef TRELVO_WORKSPACE_BATCH_VIEW_H_
#define TRELVO_WORKSPACE_BATCH_VIEW_H_

#include <QString>
#include <cstddef>
#include <memory>
#include <string>

#include "workspace/batch_job.h"

class QObject;
class QPushButton;

namespace trelvo {

class FileListPanel;
class SettingsCard;
class WindowHost;

class BatchView {
 public:
  // Batches are made by `make_job`.
  BatchView(WindowHost& host, FileListPanel& file_list, SettingsCard& settings,
            BatchJobFactory make_job);
  BatchView(const BatchView&) = delete;
  BatchView& operator=(const BatchView&) = delete;
  // A batch still running is aborted: its workers end and their temporary files go.
  ~BatchView();

  // The run action: checks the list, reads the settings, locks the list and starts the batch.
  void start_batch_thread();
  // Esc and the Stop button: the files in progress finish, no other file begins.
  void stop_batch();
  // Sets the Status cell of row `idx` and the row's tooltip, and shows it at once.
  void _set_row_status(std::size_t idx, const QString& status_text, const QString& tooltip = {});
  void _set_controls_state(bool enabled);
  // From the run action until the final step of the run.
  bool batch_running() const { return run_ != nullptr; }
  // True while events the batch has handed over wait to be applied.
  bool has_pending_events() const;

  void use_jobs(BatchJobFactory make_job) { make_job_ = std::move(make_job); }

  // Shown only while a batch runs; the log card places it.
  QPushButton* btn_stop = nullptr;

 private:
  class Sink;
  struct Inbox;
  struct Run;

  // The handlers of the batch's events, on the UI thread.
  void on_file_started(std::size_t index);
  void on_report_begins(std::size_t index);
  void on_file_finished(std::size_t index, const CompressionResult& result);
  void on_batch_finished(const BatchSummary& summary);
  // Has the UI thread apply the events in the inbox, a turn at a time.
  void post_drain();
  void drain();
  // Runs `apply` for an event of the run `run_id`, unless that run has been closed; an error it
  // raises ends the run through the catch-all.
  void deliver(unsigned run_id, const std::function<void()>& apply);
  // The final step of a run: the list unlocked, the five buttons back, the run button's caption.
  void _finish_batch();
  // Closes a run that an unexpected error ended: its log line, the error box, the final step.
  void _close_with_error(const std::string& message);

  WindowHost& host_;
  FileListPanel& file_list_;
  SettingsCard& settings_;
  BatchJobFactory make_job_;
  std::unique_ptr<Inbox> inbox_;
  std::unique_ptr<QObject> ui_receiver_;
  std::unique_ptr<Run> run_;
  unsigned last_run_id_ = 0;
};

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_BATCH_VIEW_H_
