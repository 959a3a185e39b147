// The batch run: the run action on the UI thread and the worker that compresses the files.
//
// The worker never touches a widget. Each change of the window is handed to the UI thread
// through one receiver, whose queue applies the changes in the order they were issued; the
// closing dialog and the final step travel together as the run's last piece of work.
#include <QLabel>
#include <QMainWindow>
#include <QMetaObject>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <array>
#include <atomic>
#include <charconv>
#include <exception>
#include <system_error>
#include <thread>

#include "app/main_window.h"
#include "app/progress_bar.h"
#include "engine/compress.h"
#include "workspace/dialogs.h"
#include "workspace/file_kinds.h"
#include "workspace/file_table.h"

namespace trelvo {
namespace {

// Raised before a batch thread is created and lowered after its process_batch returns, or when the
// creation fails.
std::atomic<int> live_workers{0};

QString qt_text(const std::string& text) { return QString::fromStdString(text); }

// One decimal, rounded, with a minus sign when negative ("-0.0" included), whatever the locale.
std::string percent_text(double percent) {
  // The largest finite double has 309 digits before the point; with a sign, the point and one
  // decimal that makes 312 characters, so a finite number fits.
  std::array<char, 400> text;
  const auto written =
      std::to_chars(text.data(), text.data() + text.size(), percent, std::chars_format::fixed, 1);
  return std::string(text.data(), written.ptr);
}

CompressionResult failed_record(std::string error) {
  CompressionResult result;
  result.error = std::move(error);
  return result;
}

std::string summary_text(std::size_t total, std::size_t succeeded, std::size_t failed,
                         std::uint64_t original_sum, std::uint64_t compressed_sum) {
  return "Finished processing " + std::to_string(total) + " file(s)!\n\n" +
         "• Success: " + std::to_string(succeeded) + " file(s)\n" +
         "• Failed: " + std::to_string(failed) + " file(s)\n\n" +
         "• Total original size: " + format_size(original_sum) + "\n" +
         "• Total compressed size: " + format_size(compressed_sum) + "\n\n" +
         "New files are saved in the same folder as the originals (suffix \"" +
         std::string(OUTPUT_SUFFIX) + "\").";
}

}  // namespace

bool batch_worker_alive() { return live_workers.load() > 0; }

// Runs on the UI thread. The settings are read and the buttons disabled before the thread exists,
// and the thread gets its own copies of the file list and the compressor, so that later changes to
// either do not reach a run in progress.
void TrelvoApp::start_batch_thread() {
  if (files.empty()) {
    dialogs_->show_message(
        root, MessageKind::kWarning, QStringLiteral("No files"),
        QStringLiteral("Please add at least 1 file or 1 folder to get started."));
    return;
  }
  const CompressionSettings settings = _read_settings();
  _set_controls_state(false);
  batch_running_ = true;
  // Counted here and not inside the thread, so that there is no moment in which the thread exists
  // uncounted.
  live_workers.fetch_add(1);
  try {
    std::thread([this, file_list = files, settings, compress = compressor_]() mutable {
      process_batch(std::move(file_list), settings.quality, settings.max_size, compress);
      live_workers.fetch_sub(1);
    }).detach();
  } catch (const std::system_error& e) {
    // No thread was created, so nothing else would take the count back. The error is shown
    // directly, as this already is the UI thread.
    live_workers.fetch_sub(1);
    _close_with_error(e.what());
  }
}

// Runs on the worker thread. A file that fails is counted and the loop goes on; an exception from
// anywhere else in the loop skips the summary and ends the run through _close_with_error. Each way
// out hands over one last piece of work that leads to _finish_batch, which gives the buttons back.
void TrelvoApp::process_batch(std::vector<std::string> file_list, int quality, int max_size,
                              const Compressor& compress) {
  // The text is captured by value because the UI thread runs the work later, when the caller's
  // string may be gone.
  const auto say = [this](std::string line) { _hand_over([this, line] { log(line); }); };
  const auto set_status = [this](std::size_t idx, QString text) {
    _hand_over([this, idx, text] { _set_row_status(idx, text); });
  };
  const LogCallback engine_log = say;

  const std::size_t total = file_list.size();
  const std::string of_total = "/" + std::to_string(total);
  try {
    say("\n=== STARTING TO PROCESS " + std::to_string(total) + " FILE(S) ===");
    _hand_over([this] { progress->set_percent(0.0); });

    std::size_t succeeded = 0;
    std::size_t failed = 0;
    // Both sums grow only on success, so that they describe the same files and can be compared.
    std::uint64_t original_sum = 0;
    std::uint64_t compressed_sum = 0;
    for (std::size_t i = 0; i < total; ++i) {
      const std::string& path = file_list[i];
      const std::string n = std::to_string(i + 1);
      set_status(i, QStringLiteral("⏳ Processing..."));
      say("\n[" + n + of_total + "] Processing: " + std::string(file_name_of(path)));

      CompressionResult result;
      // Whatever compress throws becomes that file's failed record, with a message, so the next
      // file still gets its turn.
      try {
        result = compress(path, quality, max_size, engine_log);
      } catch (const std::exception& e) {
        result = failed_record(e.what());
      } catch (...) {
        result = failed_record("unknown error");
      }

      if (result.success) {
        ++succeeded;
        original_sum += result.orig_size;
        compressed_sum += result.new_size;
        const std::string percent =
            percent_text(percent_reduced(result.orig_size, result.new_size));
        set_status(i, qt_text("✅ Reduced " + percent + "%"));
        say("   -> Done: " + format_size(result.orig_size) + " → " + format_size(result.new_size) +
            " (reduced " + percent + "%)");
      } else {
        // A failed record without its message breaks the engine's contract; that ends the run
        // here, before the row or the counters change.
        const std::string error_line = "   -> ERROR: " + result.error.value();
        ++failed;
        set_status(i, QStringLiteral("❌ Error"));
        say(error_line);
      }

      // Failed files count as well: after the second of 8 files, i is 1 and this is 2 / 8 * 100 =
      // 25.
      const double done = static_cast<double>(i + 1) / static_cast<double>(total) * 100.0;
      _hand_over([this, done] { progress->set_percent(done); });
      const QString label = qt_text("Processed " + n + of_total + " file(s)");
      _hand_over([this, label] { lbl_progress->setText(label); });
    }

    say("\n=== ALL DONE ===");
    say("[-] Success: " + std::to_string(succeeded) + of_total + " file(s)");
    if (failed > 0) say("[-] Failed: " + std::to_string(failed) + of_total + " file(s)");
    say("[-] Total original size: " + format_size(original_sum));
    say("[-] Total compressed size: " + format_size(compressed_sum));

    const QString summary =
        qt_text(summary_text(total, succeeded, failed, original_sum, compressed_sum));
    // _finish_batch follows the dialog in the same piece of work, so the buttons stay disabled
    // until show_message has returned.
    _hand_over([this, summary] {
      dialogs_->show_message(root, MessageKind::kInformation, QStringLiteral("Complete"), summary);
      _finish_batch();
    });
  } catch (const std::exception& e) {
    // The message is copied out, since the exception is destroyed before the UI thread gets to
    // this.
    _hand_over([this, message = std::string(e.what())] { _close_with_error(message); });
  } catch (...) {
    _hand_over([this] { _close_with_error("unknown error"); });
  }
}

void TrelvoApp::_set_row_status(std::size_t idx, const QString& status_text) {
  // topLevelItem returns null for an index past the last row, so the index is checked before the
  // item is used.
  if (idx < static_cast<std::size_t>(tree->topLevelItemCount())) {
    tree->topLevelItem(static_cast<int>(idx))->setText(kStatusColumn, status_text);
  }
  _show_now(tree);
}

void TrelvoApp::_set_controls_state(bool enabled) {
  for (QPushButton* button : {btn_run, btn_add_files, btn_add_folder, btn_clear, btn_remove}) {
    button->setEnabled(enabled);
  }
}

void TrelvoApp::_finish_batch() {
  _set_controls_state(true);
  batch_running_ = false;
  // Comes after the buttons are enabled and the flag is cleared, so that the blanket enable cannot
  // overwrite what this call sets.
  _update_run_button();
}

// Logs, shows a dialog and changes buttons, so it belongs on the UI thread; process_batch reaches
// it through _hand_over.
void TrelvoApp::_close_with_error(const std::string& message) {
  log("[SYSTEM ERROR] " + message);
  dialogs_->show_message(root, MessageKind::kError, QStringLiteral("Operation Error"),
                         QStringLiteral("An unexpected error occurred:\n") + qt_text(message));
  _finish_batch();
}

// Returns without waiting for the work, which runs when the receiver's thread next handles its
// events.
void TrelvoApp::_hand_over(std::function<void()> work) const {
  QMetaObject::invokeMethod(ui_receiver_.get(), std::move(work), Qt::QueuedConnection);
}

}  // namespace trelvo
