// Shows the real main window on an X server (Xvfb under CTest) with a few options on, opens the
// options dialog over it and takes a screenshot from the server. Checks that the card's line
// names the options, that the dialog reached the screen, and saves the picture to argv[1].
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <set>

#include "app/main_window.h"
#include "tests/app/named_widgets.h"
#include "tests/app/user_settings.h"
#include "tests/workspace/fake_dialogs.h"
#include "workspace/window_settings.h"

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "options screenshot: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: options_screenshot OUTPUT.png");
  const trelvo::testing::PrivateUserSettings settings;
  QApplication qt(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  {
    trelvo::WindowSettings chosen;
    chosen.compress.never_larger = true;
    chosen.compress.fit_dpi = trelvo::SCREEN_DPI;
    chosen.compress.strip_private = true;
    chosen.output_folder = "/home/user/Documents/Compressed copies";
    trelvo::save_window_settings(*trelvo::open_user_settings(), chosen);
  }

  QMainWindow root;
  trelvo::TrelvoApp app(&root);
  trelvo::testing::use_fake_dialogs(app);
  root.show();
  if (!QTest::qWaitForWindowExposed(&root)) return fail("the window was never shown");
  const auto* summary = trelvo::testing::named<QLabel>(root, trelvo::OPTIONS_SUMMARY_NAME);
  if (summary == nullptr || !summary->text().contains(QStringLiteral("fit to 150 dpi"))) {
    return fail("the settings card does not name the remembered options");
  }
  trelvo::testing::named<QPushButton>(root, trelvo::MORE_OPTIONS_NAME)->click();
  auto* dialog = root.findChild<QDialog*>(QString::fromLatin1(trelvo::OPTIONS_DIALOG_NAME));
  if (dialog == nullptr || !QTest::qWaitForWindowExposed(dialog)) {
    return fail("the options dialog was never shown");
  }
  // Below the settings card, so that the picture shows the card's line too, as far as the screen
  // has room for the whole dialog.
  const int below_card = summary->mapToGlobal(QPoint(0, summary->height())).y() + 30;
  const int room = root.screen()->geometry().bottom() - dialog->frameGeometry().height();
  dialog->move(dialog->x(), std::max(0, std::min(below_card, room)));
  // Let the server finish drawing the window and the dialog.
  QTest::qWait(500);

  const QRect frame =
      root.frameGeometry().united(dialog->frameGeometry()).adjusted(-10, -10, 10, 10);
  const QImage shot =
      root.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
  if (shot.isNull()) return fail("the screen could not be read");
  if (!shot.save(QString::fromLocal8Bit(argv[1]))) return fail("the screenshot was not saved");

  // The dialog's own area must show more than a blank face.
  const QRect inside = dialog->frameGeometry().translated(-frame.topLeft());
  std::set<QRgb> colours;
  for (int y = inside.top(); y < inside.bottom(); y += 2) {
    for (int x = inside.left(); x < inside.right(); x += 2) {
      if (shot.rect().contains(x, y)) colours.insert(shot.pixel(x, y) & 0xffffffu);
    }
  }
  std::printf(
      "options screenshot: %dx%d, %zu colours in the dialog, card line \"%s\", saved to %s\n",
      shot.width(), shot.height(), colours.size(), summary->text().toStdString().c_str(), argv[1]);
  if (colours.size() < 20) return fail("the dialog looks blank");
  dialog->reject();
  return 0;
}
