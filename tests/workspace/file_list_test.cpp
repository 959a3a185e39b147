// The file list panel in the real window: its place among the cards, its looks, and how it answers
// the pointer and the window's size.
#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTreeWidgetItem>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/app/window_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/workspace/fake_dialogs.h"
#include "tests/workspace/file_table_cells.h"
#include "workspace/batch_view.h"
#include "workspace/file_list_panel.h"
#include "workspace/file_table.h"

namespace trelvo::testing {
namespace {

// These tests check the panel inside the complete application window, where the theme, the
// neighbouring cards and the layout act on it. Files are added through the real button with a
// queued dialog answer; then positions are compared in window coordinates and colours are read
// from what the widgets draw. Layout and repainting happen in the event loop, so a resize or a
// pointer move is followed by a wait before anything is measured.
class FileListTest : public WindowTest {
 protected:
  void SetUp() override {
    // The base class comes first because the next line needs its application object.
    WindowTest::SetUp();
    // The application owns the fake, so this pointer is good only while the application lives.
    dialogs = use_fake_dialogs(*app);
  }

  std::string make_file(const std::string& name, std::size_t bytes = 100) {
    return make_listed_file(dir, name, bytes);
  }

  void add(std::vector<std::string> paths) {
    add_through_dialog(*dialogs, button(ADD_FILES_BUTTON_NAME), std::move(paths));
  }

  std::vector<std::vector<std::string>> cells() const { return table_cells(*table()); }

  std::string log() const { return log_lines(); }

  TempDir dir;
  FakeDialogs* dialogs = nullptr;
};

TEST_F(FileListTest, PanelsStackFromToolbarToFooter) {
  QLabel* list_title = label(QStringLiteral("📋  Files to compress"));
  QLabel* settings_title =
      label(QStringLiteral("⚙️  Compression settings (applied to all files)"));
  QLabel* log_title = label(QStringLiteral("🖥️  Processing Log"));
  ASSERT_TRUE(list_title && settings_title && log_title);
  // The card is reached as the parent of its title label.
  const QRect list_card = in_window(list_title->parentWidget());
  const QRect settings_card = in_window(settings_title->parentWidget());
  const QRect log_card = in_window(log_title->parentWidget());
  const QRect toolbar = in_window(button(ADD_FILES_BUTTON_NAME)->parentWidget());
  const QRect run = in_window(button(RUN_BUTTON_NAME));

  QLabel* name = label(QStringLiteral("Trelvo"));
  ASSERT_NE(name, nullptr);
  // QRect::bottom() is the last row inside the rectangle, so the row after it is bottom() + 1;
  // here that row is the line under the header.
  const int header_line = in_window(name->parentWidget()).bottom() + 1;
  EXPECT_EQ(toolbar.top(), header_line + 1 + 14);
  // The 1 steps past the toolbar's last pixel row and the 10 is the gap: a toolbar ending at row
  // 99 puts the card's top at 110.
  EXPECT_EQ(list_card.top(), toolbar.bottom() + 1 + 10);
  EXPECT_EQ(settings_card.top(), list_card.bottom() + 1 + 10);
  EXPECT_EQ(log_card.top(), settings_card.bottom() + 1 + 10);
  EXPECT_EQ(run.top(), log_card.bottom() + 1 + 10);
  for (const QRect& panel : {toolbar, list_card, settings_card, log_card, run}) {
    EXPECT_EQ(panel.left(), 20);
    // A margin of 20 on both sides takes 40 off the window's width.
    EXPECT_EQ(panel.width(), root.width() - 40);
  }

  // Extra height goes to the list card and the log card, the list's more.
  root.resize(root.width(), root.height() + 120);
  // Lets the event loop deliver the resize before the cards are measured again.
  QTest::qWait(0);
  const int list_grown = in_window(list_title->parentWidget()).height() - list_card.height();
  const int log_grown = in_window(log_title->parentWidget()).height() - log_card.height();
  // The two cards take up the 120 pixels between them, so no other panel may have grown.
  EXPECT_EQ(list_grown + log_grown, 120);
  EXPECT_GT(log_grown, 0);
  EXPECT_GT(list_grown, log_grown);
  EXPECT_EQ(in_window(settings_title->parentWidget()).height(), settings_card.height());
  EXPECT_EQ(in_window(button(RUN_BUTTON_NAME)).height(), run.height());
}

TEST_F(FileListTest, ToolbarButtonsInOrderWithTheirGaps) {
  const std::vector<std::pair<QPushButton*, const char*>> buttons = {
      {button(ADD_FILES_BUTTON_NAME), "➕  Add Files"},
      {button(ADD_FOLDER_BUTTON_NAME), "📁  Add Folder"},
      {button(REMOVE_BUTTON_NAME), "➖  Remove Selected"},
      {button(CLEAR_BUTTON_NAME), "🗑️  Clear All"},
  };
  // The first button starts at the window's left margin. Each later one starts 8 pixels after the
  // previous: a button 100 wide at 20 has right() 119, and the next begins at 128.
  int left = 20;
  for (const auto& [button, caption] : buttons) {
    EXPECT_EQ(button->text(), QString::fromUtf8(caption));
    EXPECT_EQ(in_window(button).left(), left) << caption;
    EXPECT_EQ(button->font(), app->theme().font_bold);
    // Tab reaches the button, but a click on it does not take the focus.
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
    EXPECT_TRUE(button->isEnabled());
    left = in_window(button).right() + 1 + 8;
  }
}

TEST_F(FileListTest, TableColumnsHeadingsAndScrolling) {
  QTreeWidget* tree = table();
  const QStringList headings = {"#",        "File Name", "Type",  "Original Size",
                                "New Size", "Saved",     "Status"};
  ASSERT_EQ(tree->columnCount(), headings.size());
  for (int c = 0; c < tree->columnCount(); ++c) {
    EXPECT_EQ(tree->headerItem()->text(c), headings[c]);
  }
  // The default alignment also holds a vertical part, which the mask removes before the
  // comparison.
  EXPECT_EQ(tree->header()->defaultAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_FALSE(tree->rootIsDecorated());
  EXPECT_EQ(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
  // Only a list longer than the table shows has a scroll bar; the empty list's hint has none.
  EXPECT_FALSE(tree->verticalScrollBar()->isVisible());
  EXPECT_EQ(tree->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(tree->font(), app->theme().font_base);
  EXPECT_EQ(tree->header()->font(), app->theme().font_bold);

  // The -1 marks the File Name column, which has no fixed width and takes what the other six
  // leave; together those need 636 pixels.
  const int fixed[] = {36, -1, 90, 110, 90, 70, 240};
  const int name_width = tree->columnWidth(kNameColumn);
  for (int c = 0; c < 7; ++c) {
    if (fixed[c] > 0) {
      EXPECT_EQ(tree->columnWidth(c), fixed[c]) << c;
    }
  }
  // Status holds its longest texts whole, with room for the cell's margins.
  const QFontMetrics metrics(tree->font());
  for (const char* status :
       {"⚠️ Reduced 85.4%, above target", "⏭️ Skipped: copy up to date"}) {
    // The 16 pixels stand for the cell's margins beside the text.
    EXPECT_LE(metrics.horizontalAdvance(QString::fromUtf8(status)) + 16,
              tree->columnWidth(kStatusColumn))
        << status;
  }
  root.resize(root.width() + 200, root.height());
  QTest::qWait(0);
  // The whole 200 pixels go to the name column, as the fixed widths checked next must not change.
  EXPECT_EQ(tree->columnWidth(kNameColumn), name_width + 200);
  for (int c = 0; c < 7; ++c) {
    if (fixed[c] > 0) {
      EXPECT_EQ(tree->columnWidth(c), fixed[c]) << c;
    }
  }

  // Four rows fit at the opening size; a fifth scrolls.
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) paths.push_back(make_file("f" + std::to_string(i) + ".pdf"));
  // Iterators do not convert to strings, so these braces call the range constructor and pass the
  // first four paths.
  add({paths.begin(), paths.begin() + 4});
  root.resize(root.width(), root.minimumHeight());
  // The table lays out its rows on its next turn of the event loop.
  QTest::qWait(10);
  // A maximum of 0 means that there is nothing to scroll.
  EXPECT_EQ(tree->verticalScrollBar()->maximum(), 0);
  add({paths.back()});
  // The new row is laid out later in the event loop, so the range is polled.
  EXPECT_TRUE(QTest::qWaitFor([tree] { return tree->verticalScrollBar()->maximum() > 0; }));
  EXPECT_EQ(tree->visualItemRect(tree->topLevelItem(0)).height(), 26);
}

TEST_F(FileListTest, HeadingUnderThePointerTurnsLightGreyAndAClickSortsNothing) {
  // The files are added out of alphabetical order, so that a sort by name would show.
  add({make_file("b.pdf"), make_file("a.pdf")});
  QHeaderView* headings = table()->header();
  const int type_left = headings->sectionViewportPosition(kTypeColumn);
  // Four pixels in from the corner is background; the centred heading text would spoil the colour
  // reading.
  const QPoint clear_of_text(type_left + 4, 4);
  EXPECT_EQ(shown_at(headings->viewport(), clear_of_text), QColor("#f7f7f7"));
  QTest::mouseMove(headings->viewport(), clear_of_text);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return shown_at(headings->viewport(), clear_of_text) == QColor("#ececec"); }));
  const QPoint other(headings->sectionViewportPosition(kSizeColumn) + 4, 4);
  // The neighbouring heading keeps its colour, so the change belongs to the one under the pointer
  // and not to the whole header.
  EXPECT_EQ(shown_at(headings->viewport(), other), QColor("#f7f7f7"));

  QTest::mouseClick(headings->viewport(), Qt::LeftButton, {},
                    QPoint(headings->sectionViewportPosition(kNameColumn) + 10, 4));
  // A sort by name would have moved a.pdf to the top.
  EXPECT_EQ(cells()[0][1], "b.pdf");
  EXPECT_TRUE(table()->selectedItems().isEmpty());
}

TEST_F(FileListTest, AnEmptyListSaysHowFilesGetIn) {
  const auto* hint = named<QLabel>(EMPTY_HINT_NAME);
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text(),
            QStringLiteral("Drop files or folders here, or use Add Files / Add Folder"));
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(foreground_of(const_cast<QLabel*>(hint)), QColor(app->theme().text_muted));
  // Centred in the table's empty space, and wholly inside it.
  const QRect space = in_window(table()->viewport());
  const QRect shown = in_window(hint);
  EXPECT_TRUE(space.contains(shown)) << shown.x() << "," << shown.y();
  // One pixel of play allows for rounding to whole pixels when the spare width is odd.
  EXPECT_LE(std::abs(shown.center().x() - space.center().x()), 1);
  EXPECT_LE(std::abs(shown.center().y() - space.center().y()), 1);

  add({make_file("a.pdf")});
  EXPECT_FALSE(hint->isVisible());
  // The hint must return whichever way the list becomes empty: by Clear All here, by removing the
  // last row below.
  QTest::mouseClick(button(CLEAR_BUTTON_NAME), Qt::LeftButton);
  EXPECT_TRUE(hint->isVisible());
  add({make_file("b.pdf")});
  table()->topLevelItem(0)->setSelected(true);
  QTest::mouseClick(button(REMOVE_BUTTON_NAME), Qt::LeftButton);
  EXPECT_TRUE(hint->isVisible());
}

TEST_F(FileListTest, TheScrollBarThumbStandsOutFromItsTrack) {
  std::vector<std::string> paths;
  // Forty rows of 26 pixels need 1040 in height, far more than the table shows, so there is a
  // thumb to look at.
  for (int i = 0; i < 40; ++i) paths.push_back(make_file("f" + std::to_string(i) + ".pdf"));
  add(paths);
  QScrollBar* bar = table()->verticalScrollBar();
  ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->maximum() > 0; }));
  // At value 0 the thumb lies at the top of the bar, so the point near the top hits the thumb and
  // the one near the bottom hits the track.
  bar->setValue(0);
  QTest::qWait(0);
  const QImage shown = bar->grab().toImage();
  const int x = bar->width() / 2;
  const QColor thumb = shown.pixelColor(x, 12);
  const QColor track = shown.pixelColor(x, bar->height() - 8);
  EXPECT_GE(contrast_ratio(thumb, track), 3.0)
      << thumb.name().toStdString() << " on " << track.name().toStdString();
}

TEST_F(FileListTest, RunButtonLookAndHover) {
  QPushButton* run = button(RUN_BUTTON_NAME);
  EXPECT_EQ(run->font().family(), QStringLiteral("Segoe UI"));
  EXPECT_EQ(run->font().pointSize(), 12);
  EXPECT_TRUE(run->font().bold());
  EXPECT_EQ(run->focusPolicy(), Qt::TabFocus);
  EXPECT_EQ(run->cursor().shape(), Qt::PointingHandCursor);
  // Near the left edge at half height the sample meets the button's fill and not its centred
  // caption.
  const QPoint inside(4, run->height() / 2);
  // The events are sent straight to the button, so the result does not depend on where the real
  // pointer is.
  QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  QEvent leave(QEvent::Leave);

  // Disabled: paler, so that it does not look pressable, whatever the pointer does.
  const QColor disabled("#86b886");
  EXPECT_EQ(shown_at(run, inside), disabled);
  QApplication::sendEvent(run, &enter);
  EXPECT_EQ(shown_at(run, inside), disabled);
  // Ends the hover before the button is enabled, so that the next enter event is a fresh one.
  QApplication::sendEvent(run, &leave);

  add({make_file("a.pdf")});
  ASSERT_TRUE(run->isEnabled());
  QApplication::sendEvent(run, &enter);
  EXPECT_EQ(shown_at(run, inside), QColor("#0e6b0e"));
  QApplication::sendEvent(run, &leave);
  EXPECT_EQ(shown_at(run, inside), QColor(app->theme().success_color));
  // A style sheet's colours reach the palette when the widget is polished, so this comes before
  // the palette is read.
  run->ensurePolished();
  EXPECT_EQ(run->palette().color(QPalette::Active, QPalette::ButtonText), QColor("white"));
  // Disabled directly, with a file still in the list, to read the caption's colour in that state.
  run->setEnabled(false);
  run->ensurePolished();
  EXPECT_EQ(run->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor("#e3f5e3"));
}

TEST_F(FileListTest, CountLabelSitsInTheListCardsTitleRow) {
  QLabel* title = label(QStringLiteral("📋  Files to compress"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(named<QLabel>(FILE_COUNT_NAME)->font(), app->theme().font_small);
  EXPECT_EQ(foreground_of(named<QLabel>(FILE_COUNT_NAME)), QColor(app->theme().text_muted));
  // Both values are last pixel columns, so no 1 is added: a card ending at 779 has the label
  // ending at 764, which leaves 15 columns free.
  EXPECT_EQ(in_window(named<QLabel>(FILE_COUNT_NAME)).right(),
            in_window(title->parentWidget()).right() - 15);
}

}  // namespace
}  // namespace trelvo::testing
