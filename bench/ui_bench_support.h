// What the window benches share: dialogs that answer without a person, and the window itself.
#ifndef TRELVO_BENCH_UI_BENCH_SUPPORT_H_
#define TRELVO_BENCH_UI_BENCH_SUPPORT_H_

#include <optional>
#include <string>
#include <vector>

#include "workspace/dialogs.h"

namespace trelvo::bench {

// Chooses `folder` in the folder chooser, `files` in the open dialog, and dismisses every box
// at once, counting them.
class AnsweringDialogs final : public Dialogs {
 public:
  std::vector<std::string> choose_files(QWidget*, std::span<const FileFilter>) override {
    return files;
  }
  std::optional<std::string> choose_folder(QWidget*, const QString&) override { return folder; }
  void show_message(QWidget*, MessageKind, const QString&, const QString&) override { ++shown; }
  void show_summary(QWidget*, const QString&, const QString&, const std::string&) override {
    ++shown;
  }
  void show_in_folder(const std::string&) override {}
  void notify(QWidget*, const QString&, const QString&) override {}
  bool ask(QWidget*, const QString&, const QString&, const QString&, const QString&) override {
    return true;
  }

  std::vector<std::string> files;
  std::optional<std::string> folder;
  int shown = 0;
};

}  // namespace trelvo::bench

#endif  // TRELVO_BENCH_UI_BENCH_SUPPORT_H_
