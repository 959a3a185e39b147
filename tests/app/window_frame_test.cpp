// The frame of the main window: title, icon, theme fields, header, footer, card look, button
// look, and where the window opens.
#include <QApplication>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <vector>

#include "app/resources.h"
#include "app/window_geometry.h"
#include "tests/app/window_fixture.h"
#include "tests/support/fixtures.h"

namespace trelvo::testing {
namespace {

using FrameTest = WindowTest;

TEST_F(FrameTest, TitleAndThemeFields) {
  EXPECT_EQ(root.windowTitle(), QStringLiteral("Trelvo — Compress & Optimize Documents"));

  // The hex values are written out here because the pixel checks further down mostly compare with
  // the theme's fields and would follow a changed theme; a change of palette has to be made in
  // this table too.
  const std::vector<std::pair<QString, const char*>> palette = {
      {app->theme().bg_color, "#f3f3f3"},     {app->theme().card_color, "#ffffff"},
      {app->theme().accent_color, "#0078d4"}, {app->theme().success_color, "#107c10"},
      {app->theme().text_dark, "#1a1a1a"},    {app->theme().text_muted, "#616161"},
      {app->theme().border_color, "#e1e1e1"},
  };
  for (const auto& [field, value] : palette) EXPECT_EQ(field, QString(value));

  struct FontCase {
    const QFont& font;
    const char* family;
    int points;
    bool bold;
  };
  const FontCase fonts[] = {{app->theme().font_base, "Segoe UI", 9, false},
                            {app->theme().font_bold, "Segoe UI", 9, true},
                            {app->theme().font_title, "Segoe UI Semibold", 15, false},
                            {app->theme().font_small, "Segoe UI", 8, false}};
  // QFont::family() gives back the family asked for, installed or not, so the family check below
  // holds on a machine without Segoe UI. QFontInfo names the family really drawn, and that one has
  // to be in this list.
  const QStringList installed = QFontDatabase::families();
  for (const FontCase& expected : fonts) {
    SCOPED_TRACE(expected.family);
    EXPECT_EQ(expected.font.family(), QString(expected.family));
    EXPECT_EQ(expected.font.pointSize(), expected.points);
    EXPECT_EQ(expected.font.bold(), expected.bold);
    // Where the family is missing, a fallback that the system has is drawn instead.
    EXPECT_TRUE(installed.contains(QFontInfo(expected.font).family()));
  }
}

TEST_F(FrameTest, HeaderShowsTheIconNameAndTagline) {
  QLabel* emblem = named<QLabel>(HEADER_ICON_NAME);
  QLabel* name = label(QStringLiteral("Trelvo"));
  QLabel* tagline = label(QStringLiteral(
      "Compress & optimize Excel · Word · PowerPoint · PDF · Images — file by file or a whole "
      "folder"));
  // label() gives null both when no label has the text and when two have it, so this also proves
  // that name and tagline appear once each. It has to stop the test here, as the pointers are
  // followed below.
  ASSERT_TRUE(emblem && name && tagline);

  // This program's folder has no icon file: the emblem stands in.
  ASSERT_TRUE(root.windowIcon().isNull());
  EXPECT_EQ(emblem->text(), QStringLiteral("🗜️"));
  EXPECT_EQ(foreground_of(emblem), QColor(app->theme().accent_color));
  EXPECT_EQ(name->font(), app->theme().font_title);
  EXPECT_EQ(foreground_of(name), QColor(app->theme().text_dark));
  EXPECT_EQ(tagline->font(), app->theme().font_small);
  EXPECT_EQ(foreground_of(tagline), QColor(app->theme().text_muted));

  const QRect emblem_box = in_window(emblem);
  EXPECT_EQ(emblem_box.left(), 20);
  // QRect::right() is the last column inside the rectangle, so + 1 is the first one past it and 12
  // is the gap. An emblem 30 wide at 20 ends at 49, and the name starts at 62.
  EXPECT_EQ(in_window(name).left(), emblem_box.right() + 1 + 12);
  EXPECT_EQ(in_window(tagline).left(), in_window(name).left());
  EXPECT_GT(in_window(tagline).top(), in_window(name).top());

  // The strip in card colour at the top, then a line of one pixel in the border colour.
  const QImage shot = root.grab().toImage();
  // The emblem's parent is the strip itself, and bottom() is its last row: that row has the card
  // colour, the next one the border colour, the one after that the background. Window coordinates
  // serve as image coordinates here, which needs a device pixel ratio of 1.
  const int strip_bottom = in_window(emblem->parentWidget()).bottom();
  EXPECT_EQ(shot.pixelColor(3, 3), QColor(app->theme().card_color));
  for (int x : {0, root.width() / 2, root.width() - 1}) {
    EXPECT_EQ(shot.pixelColor(x, strip_bottom), QColor(app->theme().card_color));
    EXPECT_EQ(shot.pixelColor(x, strip_bottom + 1), QColor(app->theme().border_color));
  }
  for (int x : {0, root.width() - 1}) {
    EXPECT_EQ(shot.pixelColor(x, strip_bottom + 2), QColor(app->theme().bg_color));
  }
}

TEST_F(FrameTest, CardsSpanTheWindowLessTwentyPixelsAndFooterIsCentred) {
  QLabel* settings_title =
      label(QStringLiteral("⚙️  Compression settings (applied to all files)"));
  QLabel* log_title = label(QStringLiteral("🖥️  Processing Log"));
  ASSERT_TRUE(settings_title && log_title);
  const QImage shot = root.grab().toImage();
  for (QLabel* title : {settings_title, log_title}) {
    SCOPED_TRACE(title->text().toStdString());
    // Each title has to be a direct child of its card, as the card is found as the title's parent.
    // A wrapper widget between the two would be measured instead.
    const QRect card = in_window(title->parentWidget());
    EXPECT_EQ(card.left(), 20);
    EXPECT_EQ(card.width(), root.width() - 40);
    // One pixel of border, then 14 of padding: with the card at 20 the title starts at 35. The
    // face is sampled 4 pixels in from the corner, past the border and still left of the title.
    EXPECT_EQ(in_window(title).left(), card.left() + 1 + 14);
    EXPECT_EQ(shot.pixelColor(card.left(), card.center().y()), QColor(app->theme().border_color));
    EXPECT_EQ(shot.pixelColor(card.right(), card.center().y()), QColor(app->theme().border_color));
    EXPECT_EQ(shot.pixelColor(card.left() + 4, card.top() + 4), QColor(app->theme().card_color));
  }

  // The footer is known by place and font, not by text: a label in the small font that ends lower
  // than the log's title. The loop does not stop at a match, so with several the last one found
  // counts; another small label below that title could take the footer's place.
  QLabel* footer = nullptr;
  for (QLabel* candidate : root.findChildren<QLabel*>()) {
    if (in_window(candidate).bottom() > in_window(log_title).bottom() &&
        candidate->font() == app->theme().font_small) {
      footer = candidate;
    }
  }
  ASSERT_NE(footer, nullptr);
  EXPECT_FALSE(footer->text().isEmpty());
  EXPECT_EQ(foreground_of(footer), QColor(app->theme().text_muted));
  const QRect box = in_window(footer);
  // Both centres are rounded down to whole pixels, so they may differ by one. In a window 781
  // wide, a footer of 200 at 290 has its centre at 389, while 781 / 2 gives 390.
  EXPECT_LE(std::abs(box.center().x() - root.width() / 2), 1);
  // Counts the free rows below the footer: in a window 700 high the last row is 699, and a footer
  // ending at row 691 leaves rows 692 to 699, which are 8.
  EXPECT_EQ(root.height() - 1 - box.bottom(), 8);
  // The label is no wider than its text needs, so the centring above is that of the text and not
  // of a label stretched over the window.
  EXPECT_EQ(footer->width(), footer->sizeHint().width());
}

TEST_F(FrameTest, OpensAtItsRequestedSizeWhichIsAlsoItsMinimum) {
  const QSize requested = root.sizeHint();
  EXPECT_EQ(root.minimumSize(), requested);
  // The minimum stays at the requested width even when the window opens wider: a request of 760
  // opens at 780 and can still be narrowed to 760. opening_geometry below gets the request as it
  // is, since it applies the 780 itself.
  EXPECT_EQ(root.width(), std::max(780, requested.width()));
  EXPECT_EQ(root.height(), requested.height());
  const QSize screen = root.screen()->size();
  const WindowGeometry expected =
      opening_geometry(requested.width(), requested.height(), screen.width(), screen.height());
  EXPECT_EQ(root.pos(), QPoint(expected.x, expected.y));
}

TEST_F(FrameTest, TheNextWindowOpensWithTheSizePlaceAndSplitOfTheLast) {
  auto* splitter = named<QSplitter>(SPLITTER_NAME);
  ASSERT_NE(splitter, nullptr);
  // The list above the handle, the settings and the log below it.
  EXPECT_NE(splitter->widget(0)->findChild<QTreeWidget*>(TABLE_NAME), nullptr);
  EXPECT_NE(splitter->widget(1)->findChild<QPlainTextEdit*>(LOG_PANEL_NAME), nullptr);
  root.resize(root.width() + 150, root.height() + 200);
  root.move(40, 60);
  // Lets the resize and the layout it causes take effect before the splitter's sizes are read.
  QTest::qWait(0);
  const QList<int> grown = splitter->sizes();
  // The user drags the line down by 50 pixels.
  splitter->setSizes({grown[0] + 50, grown[1] - 50});
  // Read back rather than computed, as a splitter may adjust the sizes it is given to the limits
  // of its widgets.
  const QList<int> split = splitter->sizes();
  const QRect last = root.geometry();
  // The first window's size, place and split have to be stored by the time its TrelvoApp is gone,
  // since the next one is built right after. What is compared later was copied before this line;
  // root itself lives on until the fixture ends.
  app.reset();

  QMainWindow next;
  TrelvoApp next_app(&next);
  next.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
  EXPECT_EQ(next.size(), last.size());
  EXPECT_EQ(next.geometry().topLeft(), last.topLeft());
  // The fixture's own named() searches root only, so the free function is used for the second
  // window.
  EXPECT_EQ(testing::named<QSplitter>(next, SPLITTER_NAME)->sizes(), split);
}

TEST_F(FrameTest, MadeTallerTheListGainsTwiceWhatTheLogDoes) {
  auto* splitter = named<QSplitter>(SPLITTER_NAME);
  ASSERT_NE(splitter, nullptr);
  const QList<int> before = splitter->sizes();
  root.resize(root.width(), root.height() + 300);
  QTest::qWait(0);
  const QList<int> after = splitter->sizes();
  // The 300 added pixels are shared two to one, 200 to the list and 100 to the part with the
  // settings and the log. The handle keeps its thickness, so the two gains add up to the whole
  // growth.
  EXPECT_EQ(after[0] - before[0], 200);
  EXPECT_EQ(after[1] - before[1], 100);
}

TEST(OpeningGeometryTest, WidensToMinimumCentresAndKeepsClearOfTheEdges) {
  struct Case {
    int req_w, req_h, screen_w, screen_h;
    // Written as width, height, x, y. In the first case 760 is widened to 780, x is (1920 - 780) /
    // 2 = 570 and y is (1080 - 700) / 2 - 20 = 170.
    WindowGeometry expected;
  };
  const Case cases[] = {
      {760, 700, 1920, 1080, {780, 700, 570, 170}},
      {900, 700, 1920, 1080, {900, 700, 510, 170}},
      // (768 - 700) / 2 - 20 is 14: the top edge stays 20 pixels down.
      {760, 700, 1366, 768, {780, 700, 293, 20}},
      // Wider and taller than the screen: pinned to the left edge and 20 from the top.
      {900, 700, 800, 600, {900, 700, 0, 20}},
      // An odd remainder rounds down.
      {781, 101, 1000, 400, {781, 101, 109, 129}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(
        ::testing::PrintToString(std::vector<int>{c.req_w, c.req_h, c.screen_w, c.screen_h}));
    EXPECT_EQ(opening_geometry(c.req_w, c.req_h, c.screen_w, c.screen_h), c.expected);
  }
}

TEST_F(FrameTest, TheHeaderShowsTheWindowsIconWhereItHasOne) {
  QMainWindow other;
  // The icon is set before the TrelvoApp is built, so it is there when the header is made. The
  // fixture's root had none at that point and shows the emblem text instead.
  set_window_icon_from(&other, std::string(TRELVO_SOURCE_DIR) + "/resources/app_icon.ico");
  ASSERT_FALSE(other.windowIcon().isNull());
  TrelvoApp other_app(&other);
  auto* emblem = testing::named<QLabel>(other, HEADER_ICON_NAME);
  ASSERT_NE(emblem, nullptr);
  EXPECT_TRUE(emblem->text().isEmpty());
  EXPECT_EQ(emblem->pixmap().toImage(),
            other.windowIcon().pixmap(emblem->pixmap().size()).toImage());
}

TEST_F(FrameTest, WindowIconComesFromTheIconFileAndAMissingOneIsIgnored) {
  EXPECT_EQ(resource_path("app_icon.ico"),
            (QCoreApplication::applicationDirPath() + "/app_icon.ico").toStdString());

  // An icon's cache key changes when another icon takes its place, so an equal key shows that the
  // window kept the icon it had. The missing file and the unreadable one are tried in turn on the
  // same window.
  const qint64 default_icon = root.windowIcon().cacheKey();
  TempDir dir;
  write_bytes(dir.file("broken.ico"), "not an icon at all");
  for (const std::string& unusable : {dir.file("missing.ico"), dir.file("broken.ico")}) {
    set_window_icon_from(&root, unusable);
    EXPECT_EQ(root.windowIcon().cacheKey(), default_icon);
  }

  set_window_icon_from(&root, std::string(TRELVO_SOURCE_DIR) + "/resources/app_icon.ico");
  const QList<QSize> sizes = root.windowIcon().availableSizes();
  // availableSizes() lists the sizes the icon really holds, so each of the four has to be in the
  // file and not merely be reachable by scaling.
  for (int side : {16, 32, 48, 256}) EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
}

class ToolbarButtonTest : public WindowTest {
 protected:
  // The base class comes first, as it makes the app and shows the window. Qt keeps a child hidden
  // when it is added to a window already shown, hence the show(); adjustSize() gives the button
  // the size its text needs.
  void SetUp() override {
    WindowTest::SetUp();
    button = app->make_button(root.centralWidget(), QStringLiteral("Try"), [this] { ++clicks; });
    button->adjustSize();
    button->show();
  }

  // Three pixels in, at half height, lies inside the outline, which is at column 0. Each call
  // draws the button anew, so no repaint has to be waited for.
  QColor face() { return shown_at(button, {3, button->height() / 2}); }

  // The real pointer stays where it is: the event is handed straight to the button, which has
  // dealt with it when sendEvent returns. Any type other than Enter is sent as Leave.
  void pointer(QEvent::Type type) {
    if (type == QEvent::Enter) {
      QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
      QApplication::sendEvent(button, &enter);
    } else {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(button, &leave);
    }
  }

  // Hides the base class's button(name) helper in these tests; use named<QPushButton>() to look up
  // another button.
  QPushButton* button = nullptr;
  int clicks = 0;
};

TEST_F(ToolbarButtonTest, LooksTheThemesWayAndRunsItsCommand) {
  EXPECT_EQ(button->font(), app->theme().font_bold);
  // Reached with the Tab key, while a click on it leaves the keyboard focus where it was.
  EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
  EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(foreground_of(button), QColor(app->theme().text_dark));
  EXPECT_EQ(face(), QColor("#ffffff"));
  EXPECT_EQ(shown_at(button, {0, button->height() / 2}), QColor(app->theme().border_color));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

TEST_F(ToolbarButtonTest, FaceFollowsThePointerOnlyWhileEnabled) {
  pointer(QEvent::Enter);
  EXPECT_EQ(face(), QColor("#f3f3f3"));
  pointer(QEvent::Leave);
  EXPECT_EQ(face(), QColor("#ffffff"));

  // The pointer comes in while the button is disabled, so the Enter has no effect on the face, and
  // enabling the button sends no new one.
  button->setEnabled(false);
  pointer(QEvent::Enter);
  EXPECT_EQ(face(), QColor("#ffffff"));
  // Enabled again under the pointer: the face stays until the pointer leaves and comes back.
  button->setEnabled(true);
  EXPECT_EQ(face(), QColor("#ffffff"));
  pointer(QEvent::Leave);
  pointer(QEvent::Enter);
  EXPECT_EQ(face(), QColor("#f3f3f3"));
}

}  // namespace
}  // namespace trelvo::testing
