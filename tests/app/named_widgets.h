// The window's widgets found by their object names, as code outside a panel finds them.
#ifndef TRELVO_TESTS_APP_NAMED_WIDGETS_H_
#define TRELVO_TESTS_APP_NAMED_WIDGETS_H_

#include <QPushButton>
#include <QString>
#include <QWidget>
#include <vector>

#include "workspace/style_names.h"

namespace trelvo::testing {

// The first widget of type `W` named `name` in `window`, or null.
template <typename W>
W* named(const QWidget& window, const char* name) {
  return window.findChild<W*>(QString::fromLatin1(name));
}

// Whether btn_run, btn_add_files, btn_add_folder, btn_clear and btn_remove are enabled.
inline std::vector<bool> five_buttons_enabled(const QWidget& window) {
  std::vector<bool> enabled;
  for (const char* name : {RUN_BUTTON_NAME, ADD_FILES_BUTTON_NAME, ADD_FOLDER_BUTTON_NAME,
                           CLEAR_BUTTON_NAME, REMOVE_BUTTON_NAME}) {
    const QPushButton* button = named<QPushButton>(window, name);
    enabled.push_back(button != nullptr && button->isEnabled());
  }
  return enabled;
}

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_APP_NAMED_WIDGETS_H_
