/*
 * Turns drags and drops on the window into lists of local paths. DropTarget filters the window's
 * events and uses dropped_paths both to decide whether a drag is welcome and to collect what is
 * dropped, so the two agree. The file list is consulted only for the hint; a drop is handed to
 * `take` whether or not the list is locked.
 */
#include "workspace/file_drop.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QObject>
#include <QToolTip>
#include <QUrl>
#include <QWidget>

#include "workspace/file_list_panel.h"

namespace trelvo {
namespace {

constexpr int HINT_SHOWN_MS = 4000;

class DropTarget final : public QObject {
 public:
  DropTarget(QWidget* window, const FileListPanel& file_list,
             std::function<void(const std::vector<std::string>&)> take)
      : QObject(window), file_list_(file_list), take_(std::move(take)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // A drag-enter event derives from the drag-move event, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // A dragged web link has a URL but no local path, and is refused.
        if (!drag->mimeData()->hasUrls() || dropped_paths(*drag->mimeData()).empty()) {
          drag->ignore();
          return true;
        }
        drag->acceptProposedAction();
        // Only on entering, since move events keep coming and would show the hint again each time.
        if (file_list_.locked() && event->type() == QEvent::DragEnter) {
          auto* window = static_cast<QWidget*>(watched);
          QToolTip::showText(window->mapToGlobal(drag->position().toPoint()),
                             QString::fromUtf8(DROP_QUEUED_HINT), window, {}, HINT_SHOWN_MS);
        }
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::vector<std::string> paths = dropped_paths(*drop->mimeData());
        if (paths.empty()) {
          drop->ignore();
          return true;
        }
        drop->acceptProposedAction();
        take_(paths);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  const FileListPanel& file_list_;
  std::function<void(const std::vector<std::string>&)> take_;
};

}  // namespace

std::vector<std::string> dropped_paths(const QMimeData& data) {
  std::vector<std::string> paths;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;
    // "/home/a/" becomes "/home/a", but "/" and "C:\" keep their separator: without it the first
    // would be empty and the second would no longer name the drive's root.
    QString path = QDir::toNativeSeparators(url.toLocalFile());
    // A folder dragged from some file managers comes with a trailing separator.
    while (path.size() > 1 && path.endsWith(QDir::separator()) && !path.endsWith(":\\")) {
      path.chop(1);
    }
    paths.push_back(path.toStdString());
  }
  return paths;
}

void accept_file_drops(QWidget* window, const FileListPanel& file_list,
                       std::function<void(const std::vector<std::string>&)> take) {
  window->setAcceptDrops(true);
  window->installEventFilter(new DropTarget(window, file_list, std::move(take)));
}

}  // namespace trelvo
