// Shows the real main window on an X server (Xvfb under CTest), takes a screenshot of it from
// the server and checks that the theme reached the screen. Saves the picture to argv[1].
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <set>
#include <string>

#include "app/main_window.h"
#include "engine/compress.h"
#include "workspace/batch_view.h"
#include "workspace/file_list_panel.h"

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "window screenshot: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: window_screenshot OUTPUT.png");
  QApplication qt(argc, argv);
  trelvo::enable_heif_support();
  QMainWindow root;
  trelvo::TrelvoApp app(&root);
  // A list part way through a run, so that rows, statuses and log lines show too.
  const std::string program = QCoreApplication::applicationFilePath().toStdString();
  app.file_list->files = {program, "/nowhere/Quarterly report.pdf", "/nowhere/team photo.heic"};
  app.file_list->_refresh_file_list();
  app.batch->_set_row_status(0, QStringLiteral("✅ Reduced 42.0%"));
  app.batch->_set_row_status(1, QStringLiteral("⏳ Processing..."));
  app.log("\n[2/3] Processing: Quarterly report.pdf");
  app.log("   Analyzing PDF structure...");
  root.show();
  if (!QTest::qWaitForWindowExposed(&root)) return fail("the window was never shown");
  // Let the server finish drawing what the first paint sent.
  QTest::qWait(300);

  const QImage shot = root.screen()->grabWindow(root.winId()).toImage();
  if (shot.isNull()) return fail("the screen could not be read");
  if (!shot.save(QString::fromLocal8Bit(argv[1]))) return fail("the screenshot was not saved");

  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 2) {
    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y) & 0xffffffu);
  }
  std::printf("window screenshot: %dx%d, %zu colours, saved to %s\n", shot.width(), shot.height(),
              colours.size(), argv[1]);
  if (colours.size() < 50) return fail("the window looks blank");
  for (const QString& expected : {app.bg_color, app.card_color, app.border_color}) {
    if (colours.count(QColor(expected).rgb() & 0xffffffu) == 0) {
      return fail("a colour of the theme is missing from the screen");
    }
  }
  return 0;
}
