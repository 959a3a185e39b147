// The window by keyboard: the shortcuts of the toolbar and the run button, Tab through every
// control, and a focus mark on each.
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <utility>
#include <vector>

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

// Drives a real window with key events. Dialog answers come from queues the tests fill beforehand,
// so no shortcut waits for a person.
class KeyboardTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    dialogs = use_fake_dialogs(*app);
    root.activateWindow();
    // Shortcuts and focus work only in the active window, and activation may arrive later through
    // the event loop.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
  }

  std::string make_file(const std::string& name) {
    const std::string path = dir.file(name);
    write_bytes(path, "0123456789");
    return path;
  }

  // Every control of the window that Tab visits, named, in the order it visits them.
  std::vector<std::pair<const char*, QWidget*>> tab_order() const {
    // The order is itself the expectation of the Tab test; the focus mark test only needs the set.
    return {
        {"Add Files", button(ADD_FILES_BUTTON_NAME)},
        {"Add Folder", button(ADD_FOLDER_BUTTON_NAME)},
        {"Remove Selected", button(REMOVE_BUTTON_NAME)},
        {"Clear All", button(CLEAR_BUTTON_NAME)},
        {"table", table()},
        {"quality slider", named<QSlider>(QUALITY_SLIDER_NAME)},
        {"size limit", named<QComboBox>(SIZE_LIMIT_NAME)},
        {"more options", button(MORE_OPTIONS_NAME)},
        {"log", log_panel()},
        {"run button", button(RUN_BUTTON_NAME)},
    };
  }

  TempDir dir;
  FakeDialogs* dialogs = nullptr;
};

TEST_F(KeyboardTest, ShortcutsPressTheirButtons) {
  int engine_calls = 0;
  app->batch().use_options(
      in_process_batches([&engine_calls](const std::string&, int, int, const LogCallback&) {
        ++engine_calls;
        CompressionResult done;
        done.success = true;
        return done;
      }));
  const std::string a = make_file("a.pdf");
  dialogs->file_answers.push_back({a});
  QTest::keyClick(table(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(app->file_list().files(), std::vector<std::string>{a});

  // The folder holds only a.pdf, which is already listed, so the list must stay at one file. That
  // is why each run below expects exactly one more engine call.
  dialogs->folder_answers.push_back(dir.path().string());
  QTest::keyClick(named<QSlider>(QUALITY_SLIDER_NAME), Qt::Key_O,
                  Qt::ControlModifier | Qt::ShiftModifier);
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
    // Counted afresh for each shortcut, so a run started by one cannot hide that the other did
    // nothing.
    const int calls_before = engine_calls;
    QTest::keyClick(log_panel(), start.key, start.modifiers);
    // The wait keeps the event loop turning while the batch thread works, and gives up after ten
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app->batch().batch_running(); }, 10000));
    EXPECT_EQ(engine_calls, calls_before + 1);
  }

  // With the buttons disabled the shortcuts do nothing either.
  app->file_list().set_controls_enabled(false);
  // This answer should stay unused: had the shortcut opened the dialog, b.pdf would make the list
  // two files long.
  dialogs->file_answers.push_back({make_file("b.pdf")});
  QTest::keyClick(table(), Qt::Key_O, Qt::ControlModifier);
  QTest::keyClick(table(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(app->file_list().files().size(), 1u);
  EXPECT_FALSE(app->batch().batch_running());
  // One message for each of the two runs above; a third would mean the disabled run button had
  // started another.
  EXPECT_EQ(dialogs->messages.size(), 2u);
}

TEST_F(KeyboardTest, TabVisitsEveryControlFromTopToBottom) {
  dialogs->file_answers.push_back({make_file("a.pdf")});
  app->file_list().add_files();
  const std::vector<std::pair<const char*, QWidget*>> order = tab_order();
  order.front().second->setFocus(Qt::TabFocusReason);
  // The index wraps so that the ring is closed: with ten controls, step 10 expects order[0], which
  // is Add Files again.
  for (std::size_t i = 1; i <= order.size(); ++i) {
    const auto& [name, expected] = order[i % order.size()];
    // The key goes to whatever holds the focus now, so after a wrong stop the walk carries on from
    // the actual place.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), expected) << "Tab should reach the " << name;
  }
}

TEST_F(KeyboardTest, EachControlShowsItHasTheFocus) {
  dialogs->file_answers.push_back({make_file("a.pdf")});
  app->file_list().add_files();
  QWidget* elsewhere = button(ADD_FOLDER_BUTTON_NAME);
  for (const auto& [name, control] : tab_order()) {
    // The focus is parked on this button for each unfocused picture, so it cannot be compared with
    // itself here.
    if (control == elsewhere) continue;
    SCOPED_TRACE(name);
    // Styles may draw the mark only for focus gained by keyboard, hence the Tab reason here and
    // below.
    elsewhere->setFocus(Qt::TabFocusReason);
    // Lets pending focus and paint events run before the picture is taken.
    QTest::qWait(0);
    const QImage without = control->grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus());
    QTest::qWait(0);
    // One differing pixel is enough here; how visible the mark is gets measured in the next test
    // for the two controls on light faces.
    EXPECT_NE(control->grab().toImage(), without);
  }
}

// The slider and the run button sit on light faces where a faint mark goes unseen: their focus
// mark must stand out from what is around it.
TEST_F(KeyboardTest, TheSliderAndTheRunButtonShowTheFocusClearly) {
  dialogs->file_answers.push_back({make_file("a.pdf")});
  app->file_list().add_files();
  QWidget* slider = named<QSlider>(QUALITY_SLIDER_NAME);
  QWidget* run = button(RUN_BUTTON_NAME);
  const QColor window_face(app->theme().bg_color);
  const QColor card_face(app->theme().card_color);
  for (QWidget* control : {slider, run}) {
    SCOPED_TRACE(control->objectName().toStdString());
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus());
    QTest::qWait(0);
    const QImage focused = control->grab().toImage();
    // Samples the leftmost pixel halfway down, where the mark runs, and below it a pixel near the
    // top centre, inside the mark.
    const QColor edge = focused.pixelColor(0, control->height() / 2);
    const QColor inside = focused.pixelColor(control->width() / 2, 4);
    // The mark has two neighbours and needs a ratio of 3 against both: the face around the
    // control, which is the window for the run button and the card for the slider, and the
    // control's own inside.
    EXPECT_GE(contrast_ratio(edge, control == run ? window_face : card_face), 3.0)
        << edge.name().toStdString();
    EXPECT_GE(contrast_ratio(edge, inside), 3.0)
        << edge.name().toStdString() << " on " << inside.name().toStdString();
  }
}

}  // namespace
}  // namespace trelvo::testing
