// The window theme: palette and font fields, the style sheet over the base style, and the
// looks that several panels share (labels, cards, toolbar buttons and their hover reaction).
#include "app/theme.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

#include "app/main_window.h"

namespace trelvo {
namespace {

// Families the theme names but Linux and older Windows lack; substitutes are consulted only
// when the family itself is missing.
void add_font_fallbacks() {
  // Substitutes are tried in list order, so Noto Sans is preferred to DejaVu Sans.
  QFont::insertSubstitutions("Segoe UI", {"Noto Sans", "DejaVu Sans", "Liberation Sans"});
  QFont::insertSubstitutions("Segoe UI Semibold",
                             {"Noto Sans SemiBold", "DejaVu Sans", "Liberation Sans"});
  QFont::insertSubstitutions("Consolas", {"DejaVu Sans Mono", "Liberation Mono", "Noto Mono"});
  QFont::insertSubstitutions("Segoe UI Emoji", {"Noto Color Emoji"});
}

// Stores the face as a string property for the sheet's [face="hover"] rules to match. No rule
// names the plain face, so setting it brings back the button's ordinary look.
void set_face(QPushButton* button, const char* face) {
  button->setProperty(FACE_PROPERTY, face);
  // Rules that test a property are matched again only when the widget is polished afresh.
  button->style()->unpolish(button);
  button->style()->polish(button);
  button->update();
}

// Installed on push buttons only. A disabled button keeps the face it has, also when it is
// enabled again under the pointer, until the pointer next leaves or enters it.
class HoverReaction final : public QObject {
 public:
  // Holds no state of its own, so one object can serve many buttons; `watched` tells which one the
  // event is for.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::Enter || type == QEvent::Leave) {
      // The cast is unchecked, which is why add_hover_reaction accepts nothing but a QPushButton.
      auto* button = static_cast<QPushButton*>(watched);
      if (button->isEnabled()) set_face(button, type == QEvent::Enter ? FACE_HOVER : FACE_PLAIN);
    }
    // False lets the event go on to the button, which still needs it for its own handling.
    return false;
  }
};

}  // namespace

// Has to run before set_up_widget_styles, which copies these strings into the style sheet; a
// colour changed later does not reach a sheet already set.
void TrelvoApp::set_palette() {
  theme_.bg_color = "#f3f3f3";
  theme_.card_color = "#ffffff";
  theme_.accent_color = "#0078d4";
  theme_.success_color = "#107c10";
  theme_.text_dark = "#1a1a1a";
  theme_.text_muted = "#616161";
  theme_.border_color = "#e1e1e1";
}

// Sizes are in points. make_button copies font_bold into each button, so this must run before the
// first button is made.
void TrelvoApp::set_fonts() {
  add_font_fallbacks();
  theme_.font_base = QFont("Segoe UI", 9);
  theme_.font_bold = QFont("Segoe UI", 9, QFont::Bold);
  // Semibold is asked for as a family of its own, not as a weight, and so has its own entry among
  // the substitutes.
  theme_.font_title = QFont("Segoe UI Semibold", 15);
  theme_.font_small = QFont("Segoe UI", 8);
}

// Lays the sheet over the base style. It is set on the root window and so reaches that window's
// descendants; a widget outside that tree gets only the base style.
void TrelvoApp::set_up_widget_styles() {
  // The application takes ownership of the created style.
  QApplication::setStyle(QStyleFactory::create(BASE_STYLE));
  // Borders that show focus are transparent otherwise, so gaining focus changes a colour and not
  // the layout. For btn_run the :disabled rule must stay below the hover rule: both set the
  // background with equal weight, the later one wins, and a button disabled under the pointer
  // still carries the hover face.
  const QString sheet = QStringLiteral(R"(
QMainWindow { background: %1; }
QFrame#header { background: %2; }
QFrame#header_line { background: %7; }
QFrame[card="true"] { background: %2; border: 1px solid %7; }

QTreeView#tree { background: %2; color: %5; border: 1px solid transparent; }
QTreeView#tree:focus { border-color: %3; }
QTreeView#tree::item { height: %8px; }
QTreeView#tree::item:selected { background: %3; color: white; }
QTreeView#tree QHeaderView::section { background: #f7f7f7; color: %6; border: 0; padding: 4px; }
QTreeView#tree QHeaderView::section:hover { background: #ececec; }
QLabel#lbl_empty_hint { color: %6; }

QScrollBar:vertical { background: #f0f0f0; border: 0; margin: 0; }
QScrollBar::handle:vertical { background: #858585; min-height: 24px; margin: 2px; border-radius: 3px; }
QScrollBar::handle:vertical:hover { background: #5f5f5f; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }

QProgressBar[themeStyle="Win11.Horizontal.TProgressbar"] { background: #e5e5e5; border: 0; }
QProgressBar[themeStyle="Win11.Horizontal.TProgressbar"]::chunk { background: %3; }

QComboBox[themeStyle="Win11.TCombobox"] {
  background: #ffffff; color: %5; border: 1px solid #c4c4c4; padding: 3px 6px;
}
QComboBox[themeStyle="Win11.TCombobox"]:focus { border-color: %3; }
QComboBox[themeStyle="Win11.TCombobox"]::drop-down { border: 0; width: 20px; }
QComboBox[themeStyle="Win11.TCombobox"]::down-arrow { image: none; }

QPushButton[toolbar="true"] {
  background: #ffffff; color: %5; border: 1px solid %7; padding: 7px 12px;
}
QPushButton[toolbar="true"][face="hover"] { background: #f3f3f3; }
QPushButton[toolbar="true"]:focus { border-color: %3; }
QPushButton[toolbar="true"]:pressed { background: #f3f3f3; color: %5; }
QPushButton[toolbar="true"]:disabled { color: #a3a3a3; }

QPushButton#btn_run { background: %4; color: white; border: 2px solid transparent; padding: 10px 0; }
QPushButton#btn_run:focus { border-color: %5; }
QPushButton#btn_run[face="hover"] { background: #0e6b0e; }
QPushButton#btn_run:disabled { background: #86b886; color: #e3f5e3; }

QPlainTextEdit#log_text {
  background: #fafafa; color: #3b3b3b; border: 1px solid transparent; padding: %9px %10px;
}
QPlainTextEdit#log_text:focus { border-color: %3; }
QSlider { border: 1px solid transparent; }
QSlider:focus { background: #eaf3fb; border-color: %3; }

QPushButton#btn_stop { margin-left: 10px; padding: 1px 10px; }
QPushButton#btn_more_options {
  background: transparent; color: %3; border: 1px solid transparent; padding: 1px 2px;
  text-decoration: underline;
}
QPushButton#btn_more_options:focus { border-color: %3; }
QDialog#dlg_options { background: %2; }
)");
  // Arguments fill %1 to %10 by position, all in one call, so a new colour or size must keep the
  // order. The vertical padding comes first, as the sheet's padding does: %9 and %10 give
  // "padding: 6px 10px".
  root_->setStyleSheet(sheet.arg(theme_.bg_color, theme_.card_color, theme_.accent_color,
                                 theme_.success_color, theme_.text_dark, theme_.text_muted,
                                 theme_.border_color, QString::number(TABLE_ROW_HEIGHT),
                                 QString::number(LOG_PADDING_Y), QString::number(LOG_PADDING_X)));
}

// The label has no parent yet; the caller must put it in a layout or under a widget that will own
// it. `fg` and `bg` go into the sheet as they are, so they must be colours a style sheet can read.
// The label's own sheet takes precedence over the root window's.
QLabel* TrelvoApp::make_label(const QString& text, const QFont& font, const QString& fg,
                              const QString& bg) {
  auto* label = new QLabel(text);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; }").arg(fg, bg));
  return label;
}

// The layout belongs to the panel, so deleting the panel deletes both. The panel itself has no
// parent until the caller places it.
Card TrelvoApp::make_card() {
  auto* panel = new QFrame;
  // Matches the sheet's QFrame[card="true"] rule; set before the panel is first polished, so no
  // fresh polish is needed.
  panel->setProperty("card", true);
  auto* content = new QVBoxLayout(panel);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(0);
  return {panel, content};
}

// `parent` owns the button. `command` lives as long as the connection, so whatever it refers to
// must outlive the button, and it must not be empty, since calling an empty function throws.
QPushButton* TrelvoApp::make_button(QWidget* parent, const QString& text,
                                    std::function<void()> command) {
  auto* button = new QPushButton(text, parent);
  button->setProperty("toolbar", true);
  button->setFont(theme_.font_bold);
  button->setCursor(Qt::PointingHandCursor);
  // Reached with Tab, so that a click leaves no focus mark behind.
  button->setFocusPolicy(Qt::TabFocus);
  // The lambda takes no argument, so the checked flag of the signal is dropped.
  QObject::connect(button, &QPushButton::clicked, button,
                   [command = std::move(command)] { command(); });
  add_hover_reaction(button);
  return button;
}

// The filter is made on first use and shared by later buttons.
void TrelvoApp::add_hover_reaction(QPushButton* button) {
  if (!hover_reaction_) hover_reaction_ = std::make_unique<HoverReaction>();
  // Set directly, without set_face, because the plain face matches no rule and the look stays the
  // same.
  button->setProperty(FACE_PROPERTY, FACE_PLAIN);
  button->installEventFilter(hover_reaction_.get());
}

}  // namespace trelvo
