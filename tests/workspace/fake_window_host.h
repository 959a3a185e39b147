// A window host of plain widgets, for testing one panel without the application's frame: the
// panels go into one column of a plain main window, the log and the progress row are recorded,
// and the dialogs are a FakeDialogs. UI thread only.
#ifndef TRELVO_TESTS_WORKSPACE_FAKE_WINDOW_HOST_H_
#define TRELVO_TESTS_WORKSPACE_FAKE_WINDOW_HOST_H_

#include <QMainWindow>
#include <QString>
#include <string>
#include <vector>

#include "tests/workspace/fake_dialogs.h"
#include "workspace/window_host.h"

class QVBoxLayout;

namespace trelvo::testing {

class FakeWindowHost final : public WindowHost {
 public:
  FakeWindowHost();

  QMainWindow* window() const override { return const_cast<QMainWindow*>(&window_); }
  const ThemeValues& theme() const override { return theme_; }
  Dialogs& dialogs() override { return dialogs_; }
  QPushButton* make_button(QWidget* parent, const QString& text,
                           std::function<void()> command) override;
  QLabel* make_label(const QString& text, const QFont& font, const QString& fg,
                     const QString& bg) override;
  Card make_card() override;
  void add_hover_reaction(QPushButton*) override {}
  void place(QWidget* panel, QMargins outer, int stretch) override;
  void show_now(QWidget*) override {}
  void add_tab_stop(QWidget*) override {}
  void log(const std::string& message) override { log_messages.push_back(message); }
  void set_progress(double percent) override { progress = percent; }
  void set_progress_text(const QString& text) override { progress_text = text; }

  // The log as the log card shows it: each message followed by a line break.
  std::string log_text() const;

  FakeDialogs& fake_dialogs() { return dialogs_; }

  std::vector<std::string> log_messages;
  double progress = 0;
  QString progress_text;

 private:
  QMainWindow window_;
  QVBoxLayout* column_ = nullptr;
  ThemeValues theme_;
  FakeDialogs dialogs_;
};

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_WORKSPACE_FAKE_WINDOW_HOST_H_
