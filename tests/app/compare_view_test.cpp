// The compare view in the real window on an X server, with real workers: a photo, a PDF and a
// deck compressed by a batch, each row opened as a user opens it, the score checked against a
// numpy implementation of the same SSIM over the files as other programs decode and draw them,
// and a damaged copy that the view names. Writes a screenshot of the view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "platform/file_io.h"
#include "tests/app/named_widgets.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"
#include "tests/workspace/fake_dialogs.h"
#include "workspace/batch_view.h"
#include "workspace/compare_view.h"
#include "workspace/file_list_panel.h"
#include "workspace/file_table.h"
#include "workspace/window_settings.h"

namespace trelvo::testing {
namespace {

// Both photos are only read from here. Each test writes its own input into its temporary folder,
// so batches and damaged copies never touch the system's files.
const std::string PHOTO = "/usr/share/backgrounds/mate/nature/Garden.jpg";
const std::string OTHER_PHOTO = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";

// The judge script prints one number and std::stod turns it into the score, throwing when the
// output does not start with one. Both arguments go through shell quoting, so either may be a
// plain path or, as the deck test uses it, a package path followed by "!" and the entry.
double judged(const std::string& original, const std::string& copy) {
  return std::stod(command_output("/usr/bin/python3 " +
                                  shell_quoted(TRELVO_SOURCE_DIR "/tests/support/ssim_judge.py") +
                                  " " + shell_quoted(original) + " " + shell_quoted(copy)));
}

// `options` goes into the command unquoted on purpose, so that the shell splits it: "-resize 1200x
// -quality 97" arrives as four arguments. The two paths are quoted and stay whole.
void convert(const std::string& from, const std::string& options, const std::string& to) {
  command_output("convert " + shell_quoted(from) + " " + options + " " + shell_quoted(to));
}

// The number the score label shows, or -1.
double shown_score(const QString& text) {
  const QRegularExpressionMatch match =
      QRegularExpression(QStringLiteral("^Similarity ([0-9.]+) ")).match(text);
  // The pattern takes digits and dots but no minus sign, so -1 can only mean that the label shows
  // no score: the drawing text or a failure.
  return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

// Counts distinct colours on every third pixel of every third row, which is enough to tell a photo
// from a blank area. A 900 by 600 image gives 300 by 200 samples, so at most 60000 colours.
std::size_t colours_of(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  }
  return static_cast<std::size_t>(colours.size());
}

class CompareViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are emptied before the app is built, because the window takes up remembered
    // options, and those of an earlier run would change what the batch does.
    open_user_settings()->clear();
    BatchOptions workers;
    workers.worker_program = TRELVO_WORKER_PROGRAM;
    app = std::make_unique<TrelvoApp>(&root, workers);
    use_fake_dialogs(*app);
    root.show();
    // A fatal failure here skips the test's body, but TearDown still runs.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  }

  void TearDown() override {
    // views() returns its own list, so closing a window does not disturb the loop. The events that
    // closing queued are then run while the app and the main window still exist.
    for (QWidget* view : views()) view->close();
    QApplication::processEvents();
  }

  // Compresses `files` in a batch and returns the copy of each.
  std::vector<std::string> compress(const std::vector<std::string>& files) {
    app->file_list().add_paths(files);
    app->batch().start_batch_thread();
    // Waiting this way keeps the event loop turning, so the window can take in the workers'
    // results. The limit is two minutes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app->batch().batch_running(); }, 120000));
    std::vector<std::string> copies;
    for (int i = 0; i < static_cast<int>(files.size()); ++i) {
      // Row i is taken to be files[i], which holds only while the table was empty before add_paths
      // and keeps the order given. Call compress once per test.
      copies.push_back(
          table()->topLevelItem(i)->data(kIdxColumn, COPY_PATH_ROLE).toString().toStdString());
      EXPECT_FALSE(copies.back().empty()) << files[i] << " got no copy";
    }
    return copies;
  }

  QTreeWidget* table() const { return named<QTreeWidget>(root, TABLE_NAME); }

  static std::vector<QWidget*> views() {
    std::vector<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      // Only visible windows count, so a view that is closed but not yet deleted is not mistaken
      // for an open one.
      if (widget->objectName() == QLatin1String(COMPARE_VIEW_NAME) && widget->isVisible()) {
        found.push_back(widget);
      }
    }
    return found;
  }

  // Opens row `row` as a user does: a double-click, or Space on the current row.
  QWidget* open_row(int row, bool with_space) {
    QTreeWidget* tree = table();
    QTreeWidgetItem* item = tree->topLevelItem(row);
    if (with_space) {
      tree->setCurrentItem(item);
      tree->setFocus();
      QTest::keyClick(tree, Qt::Key_Space);
    } else {
      // The press that a double-click's second one follows.
      const QPoint at = tree->visualItemRect(item).center();
      // visualItemRect gives viewport coordinates, so the clicks go to the viewport and not to the
      // tree itself.
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    }
    const std::vector<QWidget*> open = views();
    // Null stands for no view as well as for more than one, so a gesture that opens two windows
    // fails the caller's ASSERT_NE.
    return open.size() == 1 ? open.front() : nullptr;
  }

  static QLabel* part(QWidget* view, const char* name) { return named<QLabel>(*view, name); }

  // The score once the drawing of the current page or picture has come.
  static QString wait_for_drawing(QWidget* view) {
    QLabel* score = part(view, COMPARE_SCORE_NAME);
    // This returns at once if the label does not show the drawing text. After a click on the next
    // button it therefore relies on the view putting that text back before click() returns;
    // otherwise the previous page's score would be read.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return score->text() != QString::fromUtf8(DRAWING_TEXT); }, 90000));
    return score->text();
  }

  // Members are destroyed in reverse order, so the app goes before the window it was given a
  // pointer to.
  QMainWindow root;
  std::unique_ptr<TrelvoApp> app;
  TempDir dir;
};

TEST_F(CompareViewTest, PhotoScoresAsAnotherImplementationDoesAndIsShownSplitAndSideBySide) {
  const std::string photo = dir.file("Garden.jpg");
  write_file(photo, read_file(PHOTO));
  const std::string copy = compress({photo}).front();

  QWidget* view = open_row(0, false);
  ASSERT_NE(view, nullptr);
  // The window's thread only asks: the drawing comes later, from the worker.
  EXPECT_EQ(part(view, COMPARE_SCORE_NAME)->text(), QString::fromUtf8(DRAWING_TEXT));
  const QString score = wait_for_drawing(view);
  EXPECT_NEAR(shown_score(score), judged(photo, copy), 0.002) << score.toStdString();
  EXPECT_FALSE(part(view, COMPARE_PROBLEM_NAME)->isVisible());
  EXPECT_EQ(part(view, COMPARE_ITEM_NAME)->text(), QStringLiteral("Picture"));
  EXPECT_TRUE(part(view, COMPARE_SIZES_NAME)->text().contains(QStringLiteral("% saved")));

  QWidget* canvas = named<QWidget>(*view, COMPARE_CANVAS_NAME);
  QTest::qWait(300);
  EXPECT_GT(colours_of(canvas->grab().toImage()), 500u) << "the photo is not on the canvas";
  const QRect frame = view->frameGeometry();
  // Window 0 means the whole desktop, so the frame's screen coordinates pick out the view with its
  // title bar. The canvas grab above renders the widget itself; this one shows what reached the X
  // server.
  const QImage shot =
      view->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
  EXPECT_TRUE(shot.save(QStringLiteral(TRELVO_COMPARE_SCREENSHOT)));
  EXPECT_GT(colours_of(shot), 500u);

  // Side by side at 100 %: each half shows one pixel a pixel, the original's and the copy's.
  named<QPushButton>(*view, COMPARE_SIDE_BY_SIDE_NAME)->click();
  named<QPushButton>(*view, COMPARE_ACTUAL_SIZE_NAME)->click();
  EXPECT_FALSE(named<QWidget>(*view, COMPARE_SPLIT_NAME)->isVisible());
  const QImage halves = canvas->grab().toImage();
  const QImage decoded(QString::fromStdString(photo));
  // The left half's centre lies at a quarter of the canvas width: on an 800 by 600 canvas that is
  // (200, 300). It is compared with the middle pixel of the original, so the picture must be
  // centred in its half. Each channel may differ by 12 levels of 255.
  const QPoint centre(halves.width() / 4, halves.height() / 2);
  const QColor shown = halves.pixelColor(centre);
  const QColor source = decoded.pixelColor(decoded.width() / 2, decoded.height() / 2);
  EXPECT_NEAR(shown.red(), source.red(), 12);
  EXPECT_NEAR(shown.green(), source.green(), 12);
  EXPECT_NEAR(shown.blue(), source.blue(), 12);
}

TEST_F(CompareViewTest, PdfShowsEachPageScoredAsMuPdfsOwnToolDrawsIt) {
  const std::string first = dir.file("first.jpg");
  const std::string second = dir.file("second.jpg");
  convert(PHOTO, "-resize 1200x -quality 97", first);
  convert(OTHER_PHOTO, "-resize 900x -quality 97", second);
  const std::string pdf = dir.file("album.pdf");
  command_output("img2pdf " + shell_quoted(first) + " " + shell_quoted(second) + " -o " +
                 shell_quoted(pdf));
  const std::string copy = compress({pdf}).front();
  // mutool replaces %d with the page number, counted from 1, which gives original1.png and
  // original2.png. Original and copy are drawn at the same 150 dpi, so the judge compares images
  // of like size.
  command_output("mutool draw -q -r 150 -o " + shell_quoted(dir.file("original%d.png")) + " " +
                 shell_quoted(pdf));
  command_output("mutool draw -q -r 150 -o " + shell_quoted(dir.file("copy%d.png")) + " " +
                 shell_quoted(copy));

  QWidget* view = open_row(0, true);
  ASSERT_NE(view, nullptr);
  for (const int page : {1, 2}) {
    SCOPED_TRACE(page);
    const QString score = wait_for_drawing(view);
    EXPECT_EQ(part(view, COMPARE_ITEM_NAME)->text(), QStringLiteral("Page %1 of 2").arg(page));
    const std::string number = std::to_string(page);
    EXPECT_NEAR(shown_score(score),
                judged(dir.file("original" + number + ".png"), dir.file("copy" + number + ".png")),
                0.003)
        << score.toStdString();
    // On page 2 the button should already be disabled, and click() on a disabled button does
    // nothing, so the loop needs no special case for the last page.
    named<QPushButton>(*view, COMPARE_NEXT_NAME)->click();
  }
  EXPECT_FALSE(named<QPushButton>(*view, COMPARE_NEXT_NAME)->isEnabled());
}

// The stored size of `entry` in the package at `path`, as Python's zipfile reads it.
std::uint64_t entry_size(const std::string& path, const std::string& entry) {
  // file_size is the entry's length once unpacked, not the space it takes in the archive. The
  // script sits in single quotes, so its line break reaches Python intact and it must not contain
  // a single quote itself.
  return std::stoull(
      command_output("/usr/bin/python3 -c 'import sys, zipfile\n"
                     "print(zipfile.ZipFile(sys.argv[1]).getinfo(sys.argv[2]).file_size)' " +
                     shell_quoted(path) + " " + shell_quoted(entry)));
}

TEST_F(CompareViewTest, DeckMadeByImpressShowsItsPicturesLargestFirst) {
  // On a developer's machine a missing LibreOffice skips the test; under CI it goes on and fails,
  // so the gap cannot pass unnoticed.
  if (!have_program("soffice") && !in_ci()) GTEST_SKIP() << "LibreOffice is not installed";
  const std::string small = dir.file("small.png");
  const std::string large = dir.file("large.jpg");
  convert(OTHER_PHOTO, "-resize 300x", small);
  convert(PHOTO, "-resize 1600x -quality 97", large);
  const std::string deck = dir.file("deck.pptx");
  command_output(shell_quoted(TRELVO_SOURCE_DIR "/tests/app/make_deck") + " " + shell_quoted(deck) +
                 " " + shell_quoted(small) + " " + shell_quoted(large));
  const std::string copy = compress({deck}).front();

  QWidget* view = open_row(0, false);
  ASSERT_NE(view, nullptr);
  std::vector<std::uint64_t> sizes;
  for (const int picture : {1, 2}) {
    SCOPED_TRACE(picture);
    const QString score = wait_for_drawing(view);
    const QRegularExpressionMatch item =
        QRegularExpression(
            QStringLiteral("^Picture %1 of 2  \\((ppt/media/[^)]+)\\)$").arg(picture))
            .match(part(view, COMPARE_ITEM_NAME)->text());
    // Leaving the test here also guards the end: sizes[0] and sizes[1] are read only after both
    // rounds have added a size.
    ASSERT_TRUE(item.hasMatch()) << part(view, COMPARE_ITEM_NAME)->text().toStdString();
    const std::string entry = item.captured(1).toStdString();
    sizes.push_back(entry_size(deck, entry));
    // The same entry name is looked up in deck and copy, so the copy must keep the names of its
    // pictures.
    EXPECT_NEAR(shown_score(score), judged(deck + "!" + entry, copy + "!" + entry), 0.002)
        << score.toStdString();
    named<QPushButton>(*view, COMPARE_NEXT_NAME)->click();
  }
  EXPECT_GT(sizes[0], sizes[1]);
}

TEST_F(CompareViewTest, DamagedCopySaysSoAndTheOriginalStillShows) {
  const std::string photo = dir.file("Garden.jpg");
  write_file(photo, read_file(PHOTO));
  const std::string copy = compress({photo}).front();
  // The copy is cut to its first 4000 bytes after the batch has finished and before the view
  // opens, so the batch succeeds and only the view meets the damage.
  write_file(copy, read_file(copy).substr(0, 4000));

  QWidget* view = open_row(0, true);
  ASSERT_NE(view, nullptr);
  const QString score = wait_for_drawing(view);
  EXPECT_EQ(shown_score(score), -1) << score.toStdString();
  QLabel* problem = part(view, COMPARE_PROBLEM_NAME);
  EXPECT_TRUE(problem->isVisible());
  EXPECT_TRUE(problem->text().startsWith(QStringLiteral("The copy cannot be shown: ")))
      << problem->text().toStdString();
  EXPECT_GT(colours_of(named<QWidget>(*view, COMPARE_CANVAS_NAME)->grab().toImage()), 200u);
}

TEST_F(CompareViewTest, ClosingWhileADrawingIsMadeEndsItAtOnce) {
  const std::string photo = dir.file("Garden.jpg");
  write_file(photo, read_file(PHOTO));
  compress({photo});
  QWidget* view = open_row(0, false);
  ASSERT_NE(view, nullptr);
  // The QPointer turns null when the view is deleted, so hiding the window is not enough to pass.
  // The timer starts before close(), so a close that blocks on the worker counts too: deletion
  // after 4 seconds passes the wait but fails the 3 second limit.
  const QPointer<QWidget> watched(view);
  QElapsedTimer timer;
  timer.start();
  view->close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 5000));
  EXPECT_LT(timer.elapsed(), 3000);
}

}  // namespace
}  // namespace trelvo::testing
