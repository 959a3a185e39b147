// The log card: the read-only log panel, the window's one message sink, and the progress row.
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextOption>
#include <QVBoxLayout>

#include "app/main_window.h"
#include "app/progress_bar.h"
#include "app/theme.h"
#include "workspace/batch_view.h"

namespace trelvo {
namespace {

// At the window's smallest.
constexpr int LOG_LINES_SHOWN = 3;
// The log card's share of the window's height beyond the least that it and the file list need;
// the file list has twice as much.
constexpr int LOG_CARD_STRETCH = 1;

// Adds `box` to `card` with `outer` free space around its content.
QBoxLayout* boxed(QVBoxLayout* card, QMargins outer, QBoxLayout* box) {
  box->setContentsMargins(outer);
  box->setSpacing(0);
  card->addLayout(box);
  return box;
}

// `widget` in `box`, with `outer` free space around it.
QBoxLayout* boxed(QBoxLayout* box, QMargins outer, QWidget* widget) {
  box->setContentsMargins(outer);
  box->setSpacing(0);
  box->addWidget(widget);
  return box;
}

// Asks for no more height than its least, so that the window's extra height is shared by the
// stretch of the cards alone.
class LogPanel final : public QPlainTextEdit {
 public:
  QSize sizeHint() const override { return {QPlainTextEdit::sizeHint().width(), minimumHeight()}; }
  QSize minimumSizeHint() const override {
    return {QPlainTextEdit::minimumSizeHint().width(), minimumHeight()};
  }
};

}  // namespace

void TrelvoApp::build_log_and_progress() {
  const auto [card, content] = make_card();

  boxed(content, {14, 10, 14, 4}, new QVBoxLayout)
      ->addWidget(make_label(QStringLiteral("🖥️  Processing Log"), theme_.font_bold,
                             theme_.text_dark, theme_.card_color));

  log_panel_ = new LogPanel;
  log_panel_->setObjectName(LOG_PANEL_NAME);
  log_panel_->setFont(QFont("Consolas", 9));
  // Read-only, yet its text can be selected and copied, with the mouse as with the keyboard.
  log_panel_->setReadOnly(true);
  log_panel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  log_panel_->setFocusPolicy(Qt::StrongFocus);
  log_panel_->setTabChangesFocus(true);
  // Drops anywhere on the window add files; the panel must not take them for text.
  log_panel_->setAcceptDrops(false);
  log_panel_->setFrameShape(QFrame::NoFrame);
  log_panel_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  log_panel_->setWordWrapMode(QTextOption::WrapAnywhere);
  log_panel_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log_panel_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log_panel_->document()->setDocumentMargin(0);
  // The panel counts a line as shown only with one pixel to spare below it. Taller windows show
  // more lines.
  log_panel_->setMinimumHeight(LOG_LINES_SHOWN * QFontMetrics(log_panel_->font()).lineSpacing() +
                               2 * LOG_PADDING_Y + 2 * LOG_FOCUS_BORDER + 1);
  log_panel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // The newest line stays at the bottom also when the window is made smaller.
  QObject::connect(
      log_panel_->verticalScrollBar(), &QScrollBar::rangeChanged, log_panel_,
      [bar = log_panel_->verticalScrollBar()](int, int maximum) { bar->setValue(maximum); });
  content->addLayout(boxed(new QVBoxLayout, {14, 0, 14, 6}, log_panel_), 1);
  tab_stops_.push_back(log_panel_);

  progress_ = new ProgressBar;
  progress_->setObjectName(PROGRESS_BAR_NAME);
  progress_->setProperty(STYLE_PROPERTY, PROGRESS_STYLE);
  progress_->setOrientation(Qt::Horizontal);
  progress_->setFixedHeight(PROGRESS_THICKNESS);
  progress_label_ = make_label(QString(), theme_.font_small, theme_.text_muted, theme_.card_color);
  progress_label_->setObjectName(PROGRESS_LABEL_NAME);
  // As wide as a long run's text from the start, so that the bar keeps its length as it grows.
  progress_label_->setMinimumWidth(
      QFontMetrics(theme_.font_small)
          .horizontalAdvance(QStringLiteral("Processed 9999/9999 file(s), saved 999.99 MB")));
  progress_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QBoxLayout* row = boxed(content, {14, 0, 14, 12}, new QHBoxLayout);
  row->addWidget(progress_, 1);
  row->addSpacing(10);
  row->addWidget(progress_label_);
  QWidget* stop = batch_->stop_button();
  row->addWidget(stop);
  tab_stops_.push_back(stop);

  place(card, {20, 0, 20, 10}, LOG_CARD_STRETCH);
  // In the window the style sheet gives the Stop button its size. The row is as tall with the
  // button hidden as with it shown, so that nothing moves when a batch starts or ends.
  stop->ensurePolished();
  row->addStrut(stop->sizeHint().height());
}

void TrelvoApp::log(const std::string& message) {
  // Read-only stops the user only; text inserted through a cursor goes in regardless. Each
  // message after the first begins on a line of its own, so that no empty line is left at the
  // bottom to take the place of the newest.
  QTextCursor end(log_panel_->document());
  end.movePosition(QTextCursor::End);
  end.insertText((log_has_lines_ ? QStringLiteral("\n") : QString()) +
                 QString::fromStdString(message));
  log_has_lines_ = true;
  log_panel_->verticalScrollBar()->setValue(log_panel_->verticalScrollBar()->maximum());
  show_now(log_panel_);
}

void TrelvoApp::show_now(QWidget* changed) { changed->update(); }

}  // namespace trelvo
