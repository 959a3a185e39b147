// The main window: one TrelvoApp per process, built on the root window by run_main_app and alive
// until the event loop has ended.
//
// The window is built from top to bottom by one builder per panel; the members are defined by
// subsystem: the frame, theme and log card in app/, the file list, settings card and batch run in
// workspace/. Everything here runs on the UI thread, except process_batch, which is the body of
// the batch worker and reaches the window only through hand-over to the UI thread.
#ifndef TRELVO_APP_MAIN_WINDOW_H_
#define TRELVO_APP_MAIN_WINDOW_H_

#include <QFont>
#include <QMargins>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/compress.h"

class QComboBox;
class QLabel;
class QMainWindow;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;
class QWidget;

namespace trelvo {

class Dialogs;
class FileTable;
class ProgressBar;

inline constexpr std::string_view APP_NAME = "Trelvo";

// The two values every file of a batch is compressed with.
struct CompressionSettings {
  int quality;   // 20..90
  int max_size;  // 0 (no limit), 1024, 1280 or 1920
};

// The engine call the batch makes per file; compress_single_file unless a test replaces it.
using Compressor =
    std::function<CompressionResult(const std::string&, int, int, const LogCallback&)>;

class TrelvoApp {
 public:
  // Builds the whole window in `root`, which must outlive this object.
  explicit TrelvoApp(QMainWindow* root);
  TrelvoApp(const TrelvoApp&) = delete;
  TrelvoApp& operator=(const TrelvoApp&) = delete;
  ~TrelvoApp();

  // Frame and theme (app/main_window.cpp, app/theme.cpp).
  QPushButton* _make_button(QWidget* parent, const QString& text, std::function<void()> command);
  void _build_header();
  void _build_footer();
  void _finalize_window_geometry();

  // Log and progress card (app/log_card.cpp).
  void _build_log_and_progress();
  // Appends `message` and one line break to the log panel and shows it at once.
  void log(const std::string& message);

  // Settings card (workspace/settings_card.cpp).
  void _build_settings();
  CompressionSettings _read_settings() const;

  // Toolbar, file list and run button (workspace/file_list.cpp).
  void _build_toolbar();
  void _build_file_list();
  void _build_run_button();
  void add_files();
  void add_folder();
  void remove_selected();
  void clear_files();
  void _refresh_file_list();
  void _update_run_button();

  // Batch run (workspace/batch_run.cpp).
  void start_batch_thread();
  // The worker's body: compresses every path in order with `compress` and hands each change of
  // the window to the UI thread; it touches no widget and, of this object, only the hand-over.
  void process_batch(std::vector<std::string> file_list, int quality, int max_size,
                     const Compressor& compress);
  // Sets the Status cell of row `idx`; a row that does not exist is left alone.
  void _set_row_status(std::size_t idx, const QString& status_text);
  void _set_controls_state(bool enabled);
  // From the run action until the final step of the run on the UI thread.
  bool batch_running() const { return batch_running_; }

  // Seams: where dialogs go and which engine call the batch makes.
  void use_dialogs(std::unique_ptr<Dialogs> dialogs);
  void use_compressor(Compressor compress);

  QMainWindow* root;

  // Palette: "#" and six hexadecimal digits.
  QString bg_color;
  QString card_color;
  QString accent_color;
  QString success_color;
  QString text_dark;
  QString text_muted;
  QString border_color;

  QFont font_base;
  QFont font_bold;
  QFont font_title;
  QFont font_small;

  // The ordered input paths; row i of the table shows files[i].
  std::vector<std::string> files;

  QPushButton* btn_add_files = nullptr;
  QPushButton* btn_add_folder = nullptr;
  QPushButton* btn_remove = nullptr;
  QPushButton* btn_clear = nullptr;
  QLabel* lbl_file_count = nullptr;
  FileTable* tree = nullptr;
  QPushButton* btn_run = nullptr;

  // The slider holds the quality itself, the drop-down list its choice of size limit.
  QSlider* slider = nullptr;
  QLabel* lbl_quality = nullptr;
  QComboBox* combo_resize = nullptr;

  QPlainTextEdit* log_text = nullptr;
  ProgressBar* progress = nullptr;
  QLabel* lbl_progress = nullptr;

 private:
  void _set_palette();
  void _set_fonts();
  void _set_up_widget_styles();
  // A label in `font` with colour `fg` on `bg`.
  QLabel* _make_label(const QString& text, const QFont& font, const QString& fg, const QString& bg);
  // A framed panel with the card look, and the column that holds its content (no margins, no
  // spacing: each row brings its own).
  struct Card {
    QWidget* panel;
    QVBoxLayout* content;
  };
  Card _make_card();
  // Appends `panel` to the window's column with `outer` free space around it.
  void _place(QWidget* panel, QMargins outer, int stretch = 0, Qt::Alignment alignment = {});
  // Brings the display up to date at once after `changed` was changed; handles no input.
  void _show_now(QWidget* changed);
  // Makes a toolbar or run button change face when the pointer enters or leaves it while enabled.
  void _add_hover_reaction(QPushButton* button);
  // Runs `work` on the UI thread after everything handed over before it.
  void _hand_over(std::function<void()> work) const;
  // The final step of a run: the five buttons back, the run button's caption from `files`.
  void _finish_batch();
  // Closes a run that an unexpected error ended: its log line, the error box, the final step.
  void _close_with_error(const std::string& message);

  QVBoxLayout* column_ = nullptr;
  std::unique_ptr<QObject> ui_receiver_;
  std::unique_ptr<QObject> hover_reaction_;
  std::unique_ptr<Dialogs> dialogs_;
  Compressor compressor_;
  bool batch_running_ = false;
};

// True while a batch worker has not yet returned; the process must then end without running
// the destructors of anything the worker may still use.
bool batch_worker_alive();

}  // namespace trelvo

#endif  // TRELVO_APP_MAIN_WINDOW_H_
