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

constexpr int LOG_LINES_SHOWN = 3;

// Adds `box` to `card` with `outer` free space around its content.
QBoxLayout* boxed(QVBoxLayout* card, QMargins outer, QBoxLayout* box) {
  box->setContentsMargins(outer);
  box->setSpacing(0);
  card->addLayout(box);
  return box;
}

}  // namespace

void TrelvoApp::_build_log_and_progress() {
  const auto [card, content] = _make_card();

  boxed(content, {14, 10, 14, 4}, new QVBoxLayout)
      ->addWidget(
          _make_label(QStringLiteral("🖥️  Processing Log"), font_bold, text_dark, card_color));

  log_text = new QPlainTextEdit;
  log_text->setObjectName(LOG_PANEL_NAME);
  log_text->setFont(QFont("Consolas", 9));
  // Read-only, yet its text can be selected and copied, with the mouse as with the keyboard.
  log_text->setReadOnly(true);
  log_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  log_text->setFocusPolicy(Qt::StrongFocus);
  log_text->setTabChangesFocus(true);
  // Drops anywhere on the window add files; the panel must not take them for text.
  log_text->setAcceptDrops(false);
  log_text->setFrameShape(QFrame::NoFrame);
  log_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  log_text->setWordWrapMode(QTextOption::WrapAnywhere);
  log_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log_text->document()->setDocumentMargin(0);
  // The panel counts a line as shown only with one pixel to spare below it.
  log_text->setFixedHeight(LOG_LINES_SHOWN * QFontMetrics(log_text->font()).lineSpacing() +
                           2 * LOG_PADDING_Y + 2 * LOG_FOCUS_BORDER + 1);
  boxed(content, {14, 0, 14, 6}, new QVBoxLayout)->addWidget(log_text);

  progress = new ProgressBar;
  progress->setProperty(STYLE_PROPERTY, PROGRESS_STYLE);
  progress->setOrientation(Qt::Horizontal);
  progress->setFixedHeight(PROGRESS_THICKNESS);
  lbl_progress = _make_label(QString(), font_small, text_muted, card_color);
  QBoxLayout* row = boxed(content, {14, 0, 14, 12}, new QHBoxLayout);
  row->addWidget(progress, 1);
  row->addSpacing(10);
  row->addWidget(lbl_progress);
  row->addWidget(batch->btn_stop);

  _place(card, {20, 0, 20, 10});
}

void TrelvoApp::log(const std::string& message) {
  // Read-only stops the user only; text inserted through a cursor goes in regardless.
  QTextCursor end(log_text->document());
  end.movePosition(QTextCursor::End);
  end.insertText(QString::fromStdString(message) + '\n');
  log_text->verticalScrollBar()->setValue(log_text->verticalScrollBar()->maximum());
  _show_now(log_text);
}

void TrelvoApp::_show_now(QWidget* changed) { changed->update(); }

}  // namespace trelvo
