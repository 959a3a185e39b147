// The log card: the log panel as the window's message sink, and the progress row.
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <string>
#include <utility>
#include <vector>

#include "app/progress_bar.h"
#include "tests/app/window_fixture.h"

namespace trelvo::testing {
namespace {

using LogCardTest = WindowTest;

// The line shown at the top or at the bottom of the panel.
QTextBlock shown_line(QPlainTextEdit* panel, bool at_bottom) {
  // Two pixels inside the viewport's edge falls within the outermost visible line. The block is
  // the whole logged line, even where it wraps.
  const int y = at_bottom ? panel->viewport()->height() - 2 : 2;
  return panel->cursorForPosition(QPoint(2, y)).block();
}

TEST_F(LogCardTest, StartsEmptyWithTheBarAtZero) {
  EXPECT_TRUE(log_panel()->toPlainText().isEmpty());
  EXPECT_EQ(progress_bar()->percent(), 0.0);
  EXPECT_EQ(progress_bar()->value(), progress_bar()->minimum());
  EXPECT_TRUE(progress_label()->text().isEmpty());
}

TEST_F(LogCardTest, PanelAndProgressRowLook) {
  QPlainTextEdit* panel = log_panel();
  EXPECT_EQ(panel->font().family(), QStringLiteral("Consolas"));
  EXPECT_EQ(panel->font().pointSize(), 9);
  // Style sheet colours reach the palette only when the widget is polished, so this comes before
  // the palette is read.
  panel->ensurePolished();
  EXPECT_EQ(panel->palette().color(QPalette::Base), QColor("#fafafa"));
  EXPECT_EQ(panel->palette().color(QPalette::Text), QColor("#3b3b3b"));
  // Room for exactly three lines and one pixel more: with a line spacing of 14 the viewport is 43
  // pixels high.
  EXPECT_EQ(panel->viewport()->height(), 3 * QFontMetrics(panel->font()).lineSpacing() + 1);
  EXPECT_EQ(panel->wordWrapMode(), QTextOption::WrapAnywhere);
  EXPECT_EQ(panel->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  QLabel* title = label(QStringLiteral("🖥️  Processing Log"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->font(), app->theme().font_bold);
  const QRect card = in_window(title->parentWidget());
  const QRect text_box = in_window(panel);
  const QRect bar = in_window(progress_bar());
  // The panel lies 15 pixels in from both card edges. QRect::right() is the last pixel inside, so
  // the sums mirror each other: a card from 20 to 619 gives a panel from 35 to 604.
  EXPECT_EQ(text_box.left(), card.left() + 1 + 14);
  EXPECT_EQ(text_box.right(), card.right() - 1 - 14);
  EXPECT_EQ(bar.left(), text_box.left());
  EXPECT_EQ(bar.height(), 8);
  EXPECT_GT(bar.top(), text_box.bottom());

  // The label takes the width of its text; the bar gives way.
  progress_label()->setText(QStringLiteral("Processed 12/12 file(s)"));
  // One turn of the event loop lets the layout place the label before the rectangles are read.
  QTest::qWait(0);
  const QRect bar_after = in_window(progress_bar());
  const QRect label_box = in_window(progress_label());
  // The +1 steps from the bar's last pixel to the first one past it, then come 10 pixels of gap: a
  // bar ending at 399 puts the label at 410.
  EXPECT_EQ(label_box.left(), bar_after.right() + 1 + 10);
  EXPECT_EQ(label_box.right(), card.right() - 1 - 14);
  EXPECT_EQ(progress_label()->font(), app->theme().font_small);
  EXPECT_EQ(foreground_of(progress_label()), QColor(app->theme().text_muted));
}

TEST_F(LogCardTest, LogAppendsOneLinePerMessageAndKeepsEverything) {
  app->log("[System] first");
  app->log("\n=== ALL DONE ===");
  app->log("two\nlines");
  // A message's own line breaks are kept, so three calls make five lines, the second of them
  // empty. Nothing follows the last line.
  EXPECT_EQ(log_panel()->toPlainText().toStdString(),
            "[System] first\n\n=== ALL DONE ===\ntwo\nlines");
}

// The lines the panel shows, top and bottom, by block number.
std::pair<int, int> shown_lines(QPlainTextEdit* panel) {
  return {shown_line(panel, false).blockNumber(), shown_line(panel, true).blockNumber()};
}

TEST_F(LogCardTest, TheNewestThreeLinesShowAndATallerWindowShowsMore) {
  for (int i = 1; i <= 40; ++i) {
    app->log("line " + std::to_string(i));
    // Checked after each message, so the panel must follow the log all the way and not just end up
    // at the bottom.
    ASSERT_EQ(log_panel()->verticalScrollBar()->value(),
              log_panel()->verticalScrollBar()->maximum());
  }
  const QTextBlock last = log_panel()->document()->lastBlock();
  EXPECT_EQ(last.text(), QStringLiteral("line 40"));
  EXPECT_EQ(shown_lines(log_panel()), std::make_pair(last.blockNumber() - 2, last.blockNumber()));

  // Both the log and the file list take a share of a taller window.
  const QSize smallest = root.size();
  const int panel_height = log_panel()->height();
  const int table_height = table()->height();
  root.resize(smallest.width(), smallest.height() + 300);
  QTest::qWait(50);
  // Whole lines gained, rounded down. If the panel grows by 60 pixels at a spacing of 14, that is
  // 4 more lines, so the top one moves from block 37 to 33 while the bottom stays at 39.
  const int more_lines =
      (log_panel()->height() - panel_height) / QFontMetrics(log_panel()->font()).lineSpacing();
  EXPECT_GE(more_lines, 2);
  EXPECT_GT(table()->height(), table_height + 100);
  EXPECT_EQ(shown_lines(log_panel()),
            std::make_pair(last.blockNumber() - 2 - more_lines, last.blockNumber()));

  // Back at its smallest, the newest line is still the one at the bottom.
  root.resize(smallest);
  QTest::qWait(50);
  EXPECT_EQ(log_panel()->height(), panel_height);
  EXPECT_EQ(shown_lines(log_panel()), std::make_pair(last.blockNumber() - 2, last.blockNumber()));
}

TEST_F(LogCardTest, TheStopButtonComingAndGoingMovesNothing) {
  QWidget* stop = button(STOP_BUTTON_NAME);
  const auto places = [&] {
    return std::vector<QRect>{in_window(log_panel()), in_window(progress_bar()),
                              in_window(progress_label()), in_window(button(RUN_BUTTON_NAME))};
  };
  const std::vector<QRect> idle = places();
  stop->show();
  QTest::qWait(20);
  ASSERT_TRUE(stop->isVisible());
  const std::vector<QRect> running = places();
  stop->hide();
  QTest::qWait(20);
  for (std::size_t i = 0; i < idle.size(); ++i) {
    SCOPED_TRACE(i);
    // While the stop button shows, only vertical place and height must hold; the row may shift
    // sideways to make room. Once it is hidden again, the full rectangles must match.
    EXPECT_EQ(running[i].top(), idle[i].top());
    EXPECT_EQ(running[i].height(), idle[i].height());
  }
  EXPECT_EQ(places(), idle);
  EXPECT_GE(in_window(stop).top(), in_window(log_panel()).bottom());
}

TEST_F(LogCardTest, TheBarKeepsItsLengthAsTheLabelGrows) {
  // The width beside an empty label is the yardstick, so room for the longest text below must be
  // set aside from the start.
  const int empty = in_window(progress_bar()).width();
  for (const char* text : {"Processed 1/9 file(s)", "Processed 9/9 file(s), saved 3.2 KB",
                           "Processed 109/109 file(s), saved 113.94 MB"}) {
    progress_label()->setText(QString::fromUtf8(text));
    QTest::qWait(10);
    EXPECT_EQ(in_window(progress_bar()).width(), empty) << text;
  }
}

TEST_F(LogCardTest, UserCannotTypePasteOrDeleteIntoTheLog) {
  app->log("kept");
  QPlainTextEdit* panel = log_panel();
  panel->setFocus();
  QTest::keyClicks(panel, "typed");
  QTest::keyClick(panel, Qt::Key_Backspace);
  QTest::keyClick(panel, Qt::Key_Return);
  QApplication::clipboard()->setText(QStringLiteral("pasted"));
  QTest::keyClick(panel, Qt::Key_V, Qt::ControlModifier);
  // Everything is selected first, so that Delete or Ctrl+X would empty the panel if it accepted
  // edits. Typing and pasting are tried before that, where they would add text.
  panel->selectAll();
  QTest::keyClick(panel, Qt::Key_Delete);
  QTest::keyClick(panel, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(panel->toPlainText(), QStringLiteral("kept"));
  EXPECT_TRUE(panel->isReadOnly());
}

TEST_F(LogCardTest, TextCanBeSelectedAndCopiedWithTheKeyboardOrTheMouse) {
  app->log("[1/2] Processing: báo cáo.pdf");
  app->log("   -> ERROR: the image library crashed while reading this file");
  QPlainTextEdit* panel = log_panel();
  panel->setFocus(Qt::TabFocusReason);
  QTest::keyClick(panel, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(panel, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), panel->toPlainText());

  // A drag across the first line selects part of it.
  QApplication::clipboard()->clear();
  // Moving the cursor drops the selection left by Ctrl+A. Otherwise the press would land on
  // selected text, which can begin a text drag instead of a new selection.
  panel->moveCursor(QTextCursor::End);
  const QRect first = panel->cursorRect(QTextCursor(panel->document()->firstBlock()));
  QTest::mousePress(panel->viewport(), Qt::LeftButton, {}, first.center());
  const QPointF to = first.center() + QPoint(60, 0);
  // A move event changes no button, hence NoButton, but it must report the left one as held, or
  // the panel would not extend the selection.
  QMouseEvent drag(QEvent::MouseMove, to, panel->viewport()->mapToGlobal(to), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(panel->viewport(), &drag);
  QTest::mouseRelease(panel->viewport(), Qt::LeftButton, {}, first.center() + QPoint(60, 0));
  const QString selected = panel->textCursor().selectedText();
  EXPECT_FALSE(selected.isEmpty());
  // The drag starts at the first character, so whatever 60 pixels cover in the current font must
  // be the beginning of that line. No exact length is expected.
  EXPECT_TRUE(QStringLiteral("[1/2] Processing: báo cáo.pdf").startsWith(selected));
  QTest::keyClick(panel, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), selected);
  EXPECT_TRUE(panel->isReadOnly());
}

TEST(ProgressBarTest, KeepsTheExactPercentage) {
  ProgressBar bar;
  for (const double percent : {100.0 / 3.0, 2.0 / 3.0 * 100.0, 100.0}) {
    bar.set_percent(percent);
    // Exact equality means the bar has to keep the double itself, since value() is a whole number.
    // The range must also be fine: with steps from 0 to 100, a third would show as 33 and miss by
    // 0.333, far more than the 0.001 allowed.
    EXPECT_EQ(bar.percent(), percent);
    EXPECT_NEAR(
        static_cast<double>(bar.value() - bar.minimum()) / (bar.maximum() - bar.minimum()) * 100.0,
        percent, 1e-3);
  }
  EXPECT_EQ(bar.value(), bar.maximum());
}

}  // namespace
}  // namespace trelvo::testing
