// The main window: one TrelvoApp per process, built on the root window by run_main_app and alive
// until the event loop has ended.
//
// The window is built from top to bottom by one builder per panel; the members are defined by
// subsystem: the frame, theme and log card in app/, the settings card in workspace/. Everything
// here runs on the UI thread.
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

class ProgressBar;

inline constexpr std::string_view APP_NAME = "Trelvo";

// The two values every file of a batch is compressed with.
struct CompressionSettings {
  int quality;   // 20..90
  int max_size;  // 0 (no limit), 1024, 1280 or 1920
};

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

  // The ordered input paths.
  std::vector<std::string> files;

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
  // A framed panel with the card look.
  QWidget* _make_card();
  // Appends `panel` to the window's column with `outer` free space around it.
  void _place(QWidget* panel, QMargins outer, int stretch = 0, Qt::Alignment alignment = {});
  // Brings the display up to date at once after `changed` was changed; handles no input.
  void _show_now(QWidget* changed);
  // Makes a toolbar or run button change face when the pointer enters or leaves it while enabled.
  void _add_hover_reaction(QPushButton* button);

  QVBoxLayout* column_ = nullptr;
  std::unique_ptr<QObject> hover_reaction_;
};

}  // namespace trelvo

#endif  // TRELVO_APP_MAIN_WINDOW_H_
