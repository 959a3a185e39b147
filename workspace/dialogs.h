// Every dialog the window shows goes through Dialogs, and so does every window of another program
// it opens, so that a test can stand in for the user.
//
// UI thread only; each call returns once the user has answered.
#ifndef TRELVO_WORKSPACE_DIALOGS_H_
#define TRELVO_WORKSPACE_DIALOGS_H_

#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "workspace/file_kinds.h"

class QMessageBox;
class QWidget;

namespace trelvo {

enum class MessageKind { kWarning, kInformation, kError };

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // The files chosen in an open dialog that allows several, with `filters` (the first shown
  // first); UTF-8 paths in the order returned, none when the user cancelled.
  virtual std::vector<std::string> choose_files(QWidget* parent,
                                                std::span<const FileFilter> filters) = 0;
  // The folder chosen in a folder chooser titled `title`; nothing when the user cancelled.
  virtual std::optional<std::string> choose_folder(QWidget* parent, const QString& title) = 0;
  // A box modal to `parent` with one button; returns once the user has dismissed it.
  virtual void show_message(QWidget* parent, MessageKind kind, const QString& title,
                            const QString& text) = 0;
  // The information box that closes a batch: `text`, a button that dismisses it and, unless
  // `folder` is empty, one that shows `folder` in the file manager as show_in_folder does.
  virtual void show_summary(QWidget* parent, const QString& title, const QString& text,
                            const std::string& folder) = 0;
  // Opens the folder `path` names, or the one that holds it, in the desktop's file manager.
  virtual void show_in_folder(const std::string& path) = 0;
  // A desktop notification for news about `window` that the user may be away from it for.
  virtual void notify(QWidget* window, const QString& title, const QString& text) = 0;
  // A question modal to `parent` with the buttons `confirm` and `cancel`; true when the user
  // chose `confirm`. Esc and closing the box choose `cancel`.
  virtual bool ask(QWidget* parent, const QString& title, const QString& text,
                   const QString& confirm, const QString& cancel) = 0;
};

// The platform's own dialogs. Paths come back with the platform's separators.
std::unique_ptr<Dialogs> make_system_dialogs();

// The box the platform's show_message runs, not yet shown: wide enough that none of the lines of
// `text` wraps, up to two thirds of the screen.
std::unique_ptr<QMessageBox> message_box(QWidget* parent, MessageKind kind, const QString& title,
                                         const QString& text);

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_DIALOGS_H_
