// The platform's message boxes as the window shows them.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <memory>

#include "workspace/dialogs.h"

namespace trelvo::testing {
namespace {

// The box wraps text at about 500 pixels of its own accord; the closing summary's lines are
// longer than that and must each stay on one line. Only a line wider than two thirds of the
// screen wraps.
TEST(MessageBoxTest, NoLineOfTheTextWraps) {
  const QString summary = QStringLiteral(
      "Finished processing 220 file(s)!\n\n• Success: 219 file(s)\n• Failed: 1 file(s)\n\n"
      "• Total original size: 1.2 GB\n• Total compressed size: 310.4 MB\n\n"
      "New files are saved in the same folder as the originals (suffix \"_compressed\").");
  const QString error = QStringLiteral(
      "An unexpected error occurred:\nthe worker for this file was ended from outside "
      "(perhaps the system ran out of memory) <b>not bold</b>");
  for (const QString& text : {summary, error}) {
    const std::unique_ptr<QMessageBox> box =
        message_box(nullptr, MessageKind::kInformation, QStringLiteral("Complete"), text);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), text) << "shown as plain text";
    const QFontMetrics metrics(label->font());
    const QStringList lines = text.split('\n');
    const int most = box->screen()->availableGeometry().width() * 2 / 3;
    bool wraps = false;
    for (const QString& line : lines) {
      const int advance = metrics.horizontalAdvance(line);
      wraps = wraps || advance > most;
      EXPECT_LE(std::min(advance, most), label->contentsRect().width()) << line.toStdString();
    }
    if (!wraps) {
      EXPECT_LE(label->height(), (lines.size() + 1) * metrics.lineSpacing());
    }
    box->close();
  }
}

}  // namespace
}  // namespace trelvo::testing
