// A real main window on the test's QApplication, shown, with helpers to find its widgets.
#ifndef TRELVO_TESTS_APP_WINDOW_FIXTURE_H_
#define TRELVO_TESTS_APP_WINDOW_FIXTURE_H_

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QRect>
#include <QTest>
#include <QWidget>
#include <memory>

#include "app/main_window.h"

namespace trelvo::testing {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<TrelvoApp>(&root);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  }

  // The one label of the window that shows `text`, or null.
  QLabel* label(const QString& text) const {
    QLabel* found = nullptr;
    for (QLabel* candidate : root.findChildren<QLabel*>()) {
      if (candidate->text() != text) continue;
      if (found != nullptr) return nullptr;
      found = candidate;
    }
    return found;
  }

  // `widget`'s rectangle in the window's coordinates.
  QRect in_window(const QWidget* widget) const {
    return {widget->mapTo(&root, QPoint(0, 0)), widget->size()};
  }

  // The colour the screen shows at `point` of `widget`.
  static QColor shown_at(QWidget* widget, QPoint point) {
    return widget->grab().toImage().pixelColor(point);
  }

  QMainWindow root;
  std::unique_ptr<TrelvoApp> app;
};

inline QColor foreground_of(QWidget* widget) {
  widget->ensurePolished();
  return widget->palette().color(widget->foregroundRole());
}

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_APP_WINDOW_FIXTURE_H_
