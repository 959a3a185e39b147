#include "app/resources.h"

#include <QCoreApplication>
#include <QIcon>
#include <QString>
#include <QWidget>

namespace trelvo {

std::string resource_path(std::string_view name) {
  const QString folder = QCoreApplication::applicationDirPath();
  return (folder + '/' + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())))
      .toStdString();
}

void set_window_icon(QWidget* win) {
  set_window_icon_from(win, resource_path(APP_ICON_FILE));
  // An installed program has no icon file beside it: the desktop's icon theme holds its icon.
  if (win->windowIcon().isNull()) win->setWindowIcon(QIcon::fromTheme(QStringLiteral("trelvo")));
}

void set_window_icon_from(QWidget* win, const std::string& icon_file) {
  const QIcon icon(QString::fromStdString(icon_file));
  // A file that is missing or holds no decodable picture yields an icon without any size.
  if (icon.availableSizes().isEmpty()) return;
  win->setWindowIcon(icon);
}

}  // namespace trelvo
