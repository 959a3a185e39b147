// Drops synthesised the way the window system delivers them: to the deepest widget under the
// point that takes drops, or to none.
#ifndef TRELVO_TESTS_WORKSPACE_FILE_DROP_TEST_H_
#define TRELVO_TESTS_WORKSPACE_FILE_DROP_TEST_H_

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace trelvo::testing {

inline std::unique_ptr<QMimeData> file_urls(const std::vector<std::string>& paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const std::string& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
  data->setUrls(urls);
  return data;
}

// The widget a drag over `point` of `window` is offered to, as the toolkit picks it.
inline QWidget* drop_target(QWidget* window, QPoint point) {
  QWidget* widget = window->childAt(point);
  if (widget == nullptr) widget = window;
  while (widget != nullptr && !widget->isWindow() && !widget->acceptDrops()) {
    widget = widget->parentWidget();
  }
  return widget != nullptr && widget->acceptDrops() ? widget : nullptr;
}

// Drags `data` over `point` of `window` and drops it there; true when the drop was taken.
inline bool drop_at(QWidget* window, QPoint point, const QMimeData& data) {
  QWidget* target = drop_target(window, point);
  if (target == nullptr) return false;
  const QPoint local = target->mapFrom(window, point);
  QDragEnterEvent enter(local, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(local), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_WORKSPACE_FILE_DROP_TEST_H_
