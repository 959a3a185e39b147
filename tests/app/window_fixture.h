// A real main window on the test's QApplication, shown, with helpers to find its widgets.
#ifndef TRELVO_TESTS_APP_WINDOW_FIXTURE_H_
#define TRELVO_TESTS_APP_WINDOW_FIXTURE_H_

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRect>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "app/progress_bar.h"
#include "app/theme.h"
#include "tests/app/named_widgets.h"
#include "workspace/window_settings.h"

namespace trelvo::testing {

class WindowTest : public ::testing::Test {
 protected:
  // Each test's window starts from the settings a first run has.
  void SetUp() override {
    open_user_settings()->clear();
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

  // The window's widget of type `W` named `name`; a failure of the test when there is none.
  template <typename W>
  W* named(const char* name) const {
    W* widget = testing::named<W>(root, name);
    if (widget == nullptr) ADD_FAILURE() << "no widget named " << name;
    return widget;
  }
  QPushButton* button(const char* name) const { return named<QPushButton>(name); }
  QTreeWidget* table() const { return named<QTreeWidget>(TABLE_NAME); }
  QPlainTextEdit* log_panel() const { return named<QPlainTextEdit>(LOG_PANEL_NAME); }
  QLabel* progress_label() const { return named<QLabel>(PROGRESS_LABEL_NAME); }
  // The log's messages, each followed by a line break (the panel puts none after the last).
  std::string log_lines() const {
    const std::string text = log_panel()->toPlainText().toStdString();
    return text.empty() ? text : text + "\n";
  }
  ProgressBar* progress_bar() const {
    return dynamic_cast<ProgressBar*>(named<QProgressBar>(PROGRESS_BAR_NAME));
  }

  // The colour the screen shows at `point` of `widget`.
  static QColor shown_at(QWidget* widget, QPoint point) {
    return widget->grab().toImage().pixelColor(point);
  }

  QMainWindow root;
  std::unique_ptr<TrelvoApp> app;
};

// The contrast ratio of two colours as the accessibility guidelines define it: 1 for the same
// colour, 21 for black on white; 3 is the least a control's outline should have.
inline double contrast_ratio(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline QColor foreground_of(QWidget* widget) {
  widget->ensurePolished();
  return widget->palette().color(widget->foregroundRole());
}

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_APP_WINDOW_FIXTURE_H_
