// The window by keyboard: the shortcuts of the toolbar and the run button, Tab through every
// control, and a focus mark on each.
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include "tests/app/window_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/workspace/fake_dialogs.h"
#include "tests/workspace/in_process_batch.h"
#include "workspace/batch_view.h"
#include "workspace/file_list_panel.h"
#include "workspace/file_table.h"
#include "workspace/settings_card.h"

namespace trelvo::testing {
namespace {

class KeyboardTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    dialogs = use_fake_dialogs(*app);
    root.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
  }

  std::string make_file(const std::string& name) {
    const std::string path = dir.file(name);
    write_bytes(path, "0123456789");
    return path;
  }

  TempDir dir;
  FakeDialogs* dialogs = nullptr;
};

TEST_F(KeyboardTest, ShortcutsPressTheirButtons) {
  int engine_calls = 0;
  app->batch->use_jobs(
      in_process_batches([&engine_calls](const std::string&, int, int, const LogCallback&) {
        ++engine_calls;
        CompressionResult done;
        done.success = true;
        return done;
      }));
  const std::string a = make_file("a.pdf");
  dialogs->file_answers.push_back({a});
  QTest::keyClick(app->file_list->tree, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(app->file_list->files, std::vector<std::string>{a});

  dialogs->folder_answers.push_back(dir.path().string());
  QTest::keyClick(app->settings->slider, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(dialogs->seen_folder_title, QStringLiteral("Select a folder to process"));

  struct Start {
    const char* keys;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Start starts[] = {
      {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier},
      {"Ctrl+Enter on the keypad", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier}};
  for (const Start& start : starts) {
    SCOPED_TRACE(start.keys);
    const int calls_before = engine_calls;
    QTest::keyClick(app->log_text, start.key, start.modifiers);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app->batch->batch_running(); }, 10000));
    EXPECT_EQ(engine_calls, calls_before + 1);
  }

  // With the buttons disabled the shortcuts do nothing either.
  app->batch->_set_controls_state(false);
  dialogs->file_answers.push_back({make_file("b.pdf")});
  QTest::keyClick(app->file_list->tree, Qt::Key_O, Qt::ControlModifier);
  QTest::keyClick(app->file_list->tree, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(app->file_list->files.size(), 1u);
  EXPECT_FALSE(app->batch->batch_running());
  EXPECT_EQ(dialogs->messages.size(), 2u);
}

TEST_F(KeyboardTest, TabVisitsEveryControlFromTopToBottom) {
  app->file_list->files = {make_file("a.pdf")};
  app->file_list->_refresh_file_list();
  const std::vector<std::pair<const char*, QWidget*>> order = {
      {"Add Files", app->file_list->btn_add_files},
      {"Add Folder", app->file_list->btn_add_folder},
      {"Remove Selected", app->file_list->btn_remove},
      {"Clear All", app->file_list->btn_clear},
      {"table", app->file_list->tree},
      {"quality slider", app->settings->slider},
      {"size limit", app->settings->combo_resize},
      {"log", app->log_text},
      {"run button", app->file_list->btn_run},
  };
  order.front().second->setFocus(Qt::TabFocusReason);
  for (std::size_t i = 1; i <= order.size(); ++i) {
    const auto& [name, expected] = order[i % order.size()];
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), expected) << "Tab should reach the " << name;
  }
}

TEST_F(KeyboardTest, EachControlShowsItHasTheFocus) {
  app->file_list->files = {make_file("a.pdf")};
  app->file_list->_refresh_file_list();
  const std::vector<std::pair<const char*, QWidget*>> controls = {
      {"Add Files", app->file_list->btn_add_files},
      {"Clear All", app->file_list->btn_clear},
      {"table", app->file_list->tree},
      {"quality slider", app->settings->slider},
      {"size limit", app->settings->combo_resize},
      {"log", app->log_text},
      {"run button", app->file_list->btn_run},
  };
  for (const auto& [name, control] : controls) {
    SCOPED_TRACE(name);
    app->file_list->btn_add_folder->setFocus(Qt::TabFocusReason);
    QTest::qWait(0);
    const QImage without = control->grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus());
    QTest::qWait(0);
    EXPECT_NE(control->grab().toImage(), without);
  }
}

}  // namespace
}  // namespace trelvo::testing
