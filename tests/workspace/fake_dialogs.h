// A stand-in for the user at the window's dialogs: answers queued by the test, every message
// box recorded with the state of the five buttons while it was open.
#ifndef TRELVO_TESTS_WORKSPACE_FAKE_DIALOGS_H_
#define TRELVO_TESTS_WORKSPACE_FAKE_DIALOGS_H_

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "tests/app/named_widgets.h"
#include "workspace/dialogs.h"

namespace trelvo::testing {

struct ShownMessage {
  MessageKind kind;
  QString title;
  QString text;
  // btn_run, btn_add_files, btn_add_folder, btn_clear, btn_remove while the box was open.
  std::vector<bool> buttons_enabled;
};

class FakeDialogs final : public Dialogs {
 public:
  // `window` holds the five buttons whose state each message box records.
  explicit FakeDialogs(const QWidget& window) : window_(window) {}

  std::vector<std::string> choose_files(QWidget*, std::span<const FileFilter> filters) override {
    seen_filters.assign(filters.begin(), filters.end());
    if (file_answers.empty()) return {};
    std::vector<std::string> answer = std::move(file_answers.front());
    file_answers.pop_front();
    return answer;
  }

  std::optional<std::string> choose_folder(QWidget*, const QString& title) override {
    seen_folder_title = title;
    if (folder_answers.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(folder_answers.front());
    folder_answers.pop_front();
    return answer;
  }

  void show_message(QWidget*, MessageKind kind, const QString& title,
                    const QString& text) override {
    messages.push_back({kind, title, text, five_buttons_enabled(window_)});
  }

  void show_summary(QWidget*, const QString& title, const QString& text,
                    const std::string& folder) override {
    messages.push_back({MessageKind::kInformation, title, text, five_buttons_enabled(window_)});
    summary_folders.push_back(folder);
  }

  void show_in_folder(const std::string& path) override { shown_in_folder.push_back(path); }

  void notify(QWidget*, const QString& title, const QString& text) override {
    notifications.push_back(title + '\n' + text);
  }

  bool ask(QWidget*, const QString& title, const QString& text, const QString& confirm,
           const QString& cancel) override {
    questions.push_back({title, text, confirm, cancel});
    if (ask_answers.empty()) return false;
    const bool answer = ask_answers.front();
    ask_answers.pop_front();
    return answer;
  }

  // Answers of the next dialogs; an empty list of files or a nullopt folder is a cancel.
  std::deque<std::vector<std::string>> file_answers;
  std::deque<std::optional<std::string>> folder_answers;
  // True confirms a question; with none queued every question is cancelled.
  std::deque<bool> ask_answers;

  std::vector<FileFilter> seen_filters;
  QString seen_folder_title;
  std::vector<ShownMessage> messages;
  // The folder each summary offered to show, empty when it offered none.
  std::vector<std::string> summary_folders;
  std::vector<std::string> shown_in_folder;
  // Each notification's title and text, a line break between them.
  std::vector<QString> notifications;
  struct Question {
    QString title;
    QString text;
    QString confirm;
    QString cancel;
  };
  std::vector<Question> questions;

 private:
  const QWidget& window_;
};

// Gives `app` a FakeDialogs and returns it; it lives as long as `app`.
inline FakeDialogs* use_fake_dialogs(TrelvoApp& app) {
  auto dialogs = std::make_unique<FakeDialogs>(*app.window());
  FakeDialogs* fake = dialogs.get();
  app.use_dialogs(std::move(dialogs));
  return fake;
}

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_WORKSPACE_FAKE_DIALOGS_H_
