#include "workspace/show_in_folder.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "platform/file_io.h"

namespace trelvo {

std::string folder_to_show(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path given = fs_path(path);
  if (std::filesystem::is_directory(given, ec)) return path;
  return utf8_of(given.parent_path());
}

bool open_folder_of(const std::string& path) {
  return QDesktopServices::openUrl(
      QUrl::fromLocalFile(QString::fromStdString(folder_to_show(path))));
}

}  // namespace trelvo
