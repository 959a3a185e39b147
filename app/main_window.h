// The main window: one TrelvoApp per process, built on the root window by run_main_app and alive
// until the event loop has ended.
//
// The window is built from top to bottom by one builder per panel. The frame, the theme and the
// log card are this class's own; the file list, the settings card and the batch view are the
// workspace's panels, which reach the window only through the WindowHost it gives them.
// Everything here runs on the UI thread.
#ifndef TRELVO_APP_MAIN_WINDOW_H_
#define TRELVO_APP_MAIN_WINDOW_H_

#include <QFont>
#include <QMargins>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_run.h"
#include "workspace/window_host.h"

class QLabel;
class QMainWindow;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QVBoxLayout;
class QWidget;

namespace trelvo {

class BatchView;
class Dialogs;
class FileListPanel;
class ProgressBar;
class SettingsCard;

inline constexpr std::string_view APP_NAME = "Trelvo";

class TrelvoApp {
 public:
  // Builds the whole window in `root`, which must outlive this object; its batches run with
  // `batch_options`.
  explicit TrelvoApp(QMainWindow* root, BatchOptions batch_options = {});
  TrelvoApp(const TrelvoApp&) = delete;
  TrelvoApp& operator=(const TrelvoApp&) = delete;
  // A batch still running is aborted first.
  ~TrelvoApp();

  // The root window the app was built in.
  QMainWindow* window() const { return root_; }

  // A push button with the toolbar look that runs `command` when clicked; the caller places it.
  QPushButton* make_button(QWidget* parent, const QString& text, std::function<void()> command);
  // Appends `message` to the log panel on a line of its own and shows it at once.
  void log(const std::string& message);

  // Paths a later start of the program handed over: the window comes to the front and takes them
  // as a drop, at once while a batch runs (it queues them), else on its next turn. Returns what
  // becomes of them, in one line for that start's terminal.
  std::string take_handed_paths(const std::vector<std::string>& paths);

  // Seam: where dialogs go.
  void use_dialogs(std::unique_ptr<Dialogs> dialogs);

  // The workspace's panels in the window's column, alive as long as this object.
  FileListPanel& file_list() const { return *file_list_; }
  SettingsCard& settings() const { return *settings_; }
  BatchView& batch() const { return *batch_; }

  // The window theme's palette and fonts, set once by the constructor.
  const ThemeValues& theme() const { return theme_; }

 private:
  class Host;

  // Frame and theme (app/main_window.cpp, app/theme.cpp).
  void set_palette();
  void set_fonts();
  void set_up_widget_styles();
  void build_header();
  void build_footer();
  void finalize_window_geometry();
  // Log and progress card (app/log_card.cpp).
  void build_log_and_progress();

  // A pane of `splitter` and the column that holds its panels.
  static QVBoxLayout* pane_column(QSplitter* splitter);
  QLabel* make_label(const QString& text, const QFont& font, const QString& fg, const QString& bg);
  Card make_card();
  // Appends `panel` to the window's column with `outer` free space around it.
  void place(QWidget* panel, QMargins outer, int stretch = 0, Qt::Alignment alignment = {});
  // Brings the display up to date at once after `changed` was changed; handles no input.
  void show_now(QWidget* changed);
  // Makes a toolbar or run button change face when the pointer enters or leaves it while enabled.
  void add_hover_reaction(QPushButton* button);
  // Whether the window may close now: during a batch only once the user has said to stop it.
  bool may_close();
  // Tab visits the controls in the order they were added to `tab_stops_`: top to bottom, as the
  // panels were built.
  void set_tab_order();

  QMainWindow* root_;
  ThemeValues theme_;
  QVBoxLayout* window_column_ = nullptr;
  // Where place() appends: the window's column, or a pane of the splitter.
  QVBoxLayout* column_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QPlainTextEdit* log_panel_ = nullptr;
  ProgressBar* progress_ = nullptr;
  QLabel* progress_label_ = nullptr;
  bool log_has_lines_ = false;
  std::vector<QWidget*> tab_stops_;
  std::unique_ptr<QObject> hover_reaction_;
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<Host> host_;
  // The destructor ends the batch view first: a running batch reports to the other two.
  std::unique_ptr<FileListPanel> file_list_;
  std::unique_ptr<SettingsCard> settings_;
  std::unique_ptr<BatchView> batch_;
};

}  // namespace trelvo

#endif  // TRELVO_APP_MAIN_WINDOW_H_
