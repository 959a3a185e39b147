// Shows the real main window on an X server (Xvfb under CTest), runs a batch in worker processes
// over two pictures and a damaged one, rests the pointer on the failed row so that its tooltip
// gives the reason, and takes a screenshot from the server. Checks that the theme and the tooltip
// reached the screen and saves the picture to argv[1].
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QLinearGradient>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QWidget>
#include <clocale>
#include <cstdio>
#include <set>
#include <string>

#include "app/main_window.h"
#include "tests/app/named_widgets.h"
#include "tests/app/user_settings.h"
#include "tests/workspace/fake_dialogs.h"
#include "trelvo/engine/runtime.h"
#include "workspace/batch_view.h"
#include "workspace/file_list_panel.h"
#include "workspace/file_table.h"

namespace {

// Returns the exit code, so that main can report and leave in one statement; CTest takes any code
// but 0 as a failure.
int fail(const char* what) {
  std::fprintf(stderr, "window screenshot: %s\n", what);
  return 1;
}

bool write_photo(const QString& path, int width, int height) {
  QImage photo(width, height, QImage::Format_RGB32);
  QPainter painter(&photo);
  QLinearGradient sky(0, 0, width, height);
  sky.setColorAt(0, QColor("#2a6fb0"));
  sky.setColorAt(1, QColor("#f0c060"));
  painter.fillRect(photo.rect(), sky);
  // The painter has to let go of the image before it is saved. The fill covers every pixel, which
  // matters because a new QImage starts with undefined contents.
  painter.end();
  return photo.save(path, "JPG", 95);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: window_screenshot OUTPUT.png");
  const trelvo::testing::PrivateUserSettings settings;
  QApplication qt(argc, argv);
  // Has to follow the QApplication, which on Unix takes the locale from the environment. With a
  // decimal comma there, C functions such as strtod would read "0.5" as 0.
  std::setlocale(LC_NUMERIC, "C");
  trelvo::enable_heif_support();

  QTemporaryDir dir;
  const QString photo = dir.filePath(QStringLiteral("Ảnh biển 1.jpg"));
  const QString damaged = dir.filePath(QStringLiteral("scan damaged.jpg"));
  const QString report = dir.filePath(QStringLiteral("Quarterly report.jpg"));
  if (!write_photo(photo, 1600, 1200) || !write_photo(report, 900, 700)) {
    return fail("the pictures were not written");
  }
  QFile broken(damaged);
  // Begins as a JPEG file does and then breaks off into text, so that the file looks like a
  // picture and fails when decoded. The space after \xe0 also ends the escape, which would
  // otherwise take in the "c" that follows.
  if (!broken.open(QIODevice::WriteOnly) || broken.write("\xff\xd8\xff\xe0 cut short") < 0) {
    return fail("the damaged picture was not written");
  }
  // QFile buffers what is written; closing it puts the bytes on disk before a worker process opens
  // the file.
  broken.close();

  QMainWindow root;
  trelvo::BatchOptions workers;
  workers.worker_program = TRELVO_WORKER_PROGRAM;
  trelvo::TrelvoApp app(&root, workers);
  trelvo::testing::use_fake_dialogs(app);
  root.show();
  if (!QTest::qWaitForWindowExposed(&root)) return fail("the window was never shown");
  // The order matters: the damaged picture is second, and its row is looked up below as item 1.
  app.file_list().add_paths({photo.toStdString(), damaged.toStdString(), report.toStdString()});
  app.batch().start_batch_thread();
  // qWaitFor keeps the event loop running, so the window can follow the batch while main waits,
  // for a minute at most.
  if (!QTest::qWaitFor([&] { return !app.batch().batch_running(); }, 60000)) {
    return fail("the batch did not finish");
  }

  // The pointer rests on the failed row: the table shows that row's tooltip.
  QTreeWidget* tree = trelvo::testing::named<QTreeWidget>(root, trelvo::TABLE_NAME);
  const QTreeWidgetItem* failed = tree->topLevelItem(1);
  if (failed->text(trelvo::kStatusColumn) != QStringLiteral("❌ Error")) {
    return fail("the damaged picture did not fail");
  }
  // The rectangle is in the viewport's coordinates, so the event goes to the viewport and not to
  // the tree; the global position is where the tooltip is placed.
  const QPoint over_row = tree->visualItemRect(failed).center();
  QHelpEvent rest(QEvent::ToolTip, over_row, tree->viewport()->mapToGlobal(over_row));
  QApplication::sendEvent(tree->viewport(), &rest);
  // Let the server finish drawing the window and the tooltip.
  QTest::qWait(500);
  // The last condition is needed because a row without an error text would match an empty tooltip.
  if (!QToolTip::isVisible() || QToolTip::text() != failed->toolTip(trelvo::kStatusColumn) ||
      QToolTip::text().isEmpty()) {
    return fail("the failed row shows no tooltip with its error");
  }

  // Takes 40 more rows below the window for a tooltip that hangs over its edge. The tooltip is a
  // window of its own, so root.grab() would miss it and the screen is read instead.
  const QRect frame = root.frameGeometry().adjusted(0, 0, 0, 40);
  const QImage shot =
      root.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
  if (shot.isNull()) return fail("the screen could not be read");
  // Saved before the colours are checked, so a failed check leaves the picture to look at.
  if (!shot.save(QString::fromLocal8Bit(argv[1]))) return fail("the screenshot was not saved");

  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 2) {
    // Every second pixel of every second row is enough for a count of colours, though a line one
    // pixel wide is met only on an even row or column. The mask drops the alpha byte, here and in
    // the lookup below, so #f3f3f3 is 0xf3f3f3 in both.
    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y) & 0xffffffu);
  }
  std::printf("window screenshot: %dx%d, %zu colours, tooltip \"%s\", saved to %s\n", shot.width(),
              shot.height(), colours.size(), QToolTip::text().toStdString().c_str(), argv[1]);
  if (colours.size() < 50) return fail("the window looks blank");
  const QColor tooltip_face = QToolTip::palette().color(QPalette::ToolTipBase);
  for (const QColor& expected : {QColor(app.theme().bg_color), QColor(app.theme().card_color),
                                 QColor(app.theme().border_color), tooltip_face}) {
    if (colours.count(expected.rgb() & 0xffffffu) == 0) {
      return fail("a colour of the theme or of the tooltip is missing from the screen");
    }
  }
  return 0;
}
