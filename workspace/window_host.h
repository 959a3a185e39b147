// What the workspace panels take from the window that holds them: the theme's values and looks,
// each panel's place in the window's column, and the log card. The application shell implements
// it; the panels never see the shell itself.
//
// UI thread only. The host outlives the panels built through it; the widgets it makes belong to
// the window once they are placed.
#ifndef TRELVO_WORKSPACE_WINDOW_HOST_H_
#define TRELVO_WORKSPACE_WINDOW_HOST_H_

#include <QFont>
#include <QMargins>
#include <QString>
#include <functional>
#include <string>

class QLabel;
class QMainWindow;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace trelvo {

class Dialogs;

// The palette ("#" and six hexadecimal digits) and the fonts of the window theme.
struct ThemeValues {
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
};

// A framed panel with the card look, and the column that holds its content (no margins, no
// spacing: each row brings its own).
struct Card {
  QWidget* panel;
  QVBoxLayout* content;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // The main window: parent of every dialog and owner of the window-wide shortcuts.
  virtual QMainWindow* window() const = 0;
  virtual const ThemeValues& theme() const = 0;
  virtual Dialogs& dialogs() = 0;

  // A push button with the toolbar look that runs `command` when clicked; the caller places it.
  virtual QPushButton* make_button(QWidget* parent, const QString& text,
                                   std::function<void()> command) = 0;
  // A label in `font` with colour `fg` on `bg`.
  virtual QLabel* make_label(const QString& text, const QFont& font, const QString& fg,
                             const QString& bg) = 0;
  virtual Card make_card() = 0;
  // Gives `button` the theme's hover face while the pointer is over it and it is enabled.
  virtual void add_hover_reaction(QPushButton* button) = 0;
  // Appends `panel` below everything already in the window, with `outer` free space around it;
  // `stretch` > 0 lets it take the extra height.
  virtual void place(QWidget* panel, QMargins outer, int stretch = 0) = 0;
  // Brings the display up to date at once after `changed` was changed; handles no input.
  virtual void show_now(QWidget* changed) = 0;
  // Makes `control` the next stop of Tab after the controls added before it; panels add their
  // controls as they build them, so Tab goes through the window from top to bottom.
  virtual void add_tab_stop(QWidget* control) = 0;

  // The log card: one line of the log, the progress bar (0 to 100, unrounded) and its label.
  virtual void log(const std::string& message) = 0;
  virtual void set_progress(double percent) = 0;
  virtual void set_progress_text(const QString& text) = 0;
};

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_WINDOW_HOST_H_
