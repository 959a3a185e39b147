#include "workspace/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace trelvo {
namespace {

QString qt_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "Label (*.a *.b)": the toolkit's filter form. The dialog shows the label alone, as written.
QString qt_filter(const FileFilter& filter) {
  QString patterns = qt_text(filter.patterns);
  patterns.replace(';', ' ');
  return qt_text(filter.label) + " (" + patterns + ')';
}

class SystemDialogs final : public Dialogs {
 public:
  std::vector<std::string> choose_files(QWidget* parent,
                                        std::span<const FileFilter> filters) override {
    QStringList qt_filters;
    for (const FileFilter& filter : filters) qt_filters << qt_filter(filter);
    const QStringList chosen =
        QFileDialog::getOpenFileNames(parent, QString(), QString(), qt_filters.join(";;"), nullptr,
                                      QFileDialog::HideNameFilterDetails);
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(chosen.size()));
    for (const QString& path : chosen)
      paths.push_back(QDir::toNativeSeparators(path).toStdString());
    return paths;
  }

  std::optional<std::string> choose_folder(QWidget* parent, const QString& title) override {
    const QString folder = QFileDialog::getExistingDirectory(parent, title);
    if (folder.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(folder).toStdString();
  }

  void show_message(QWidget* parent, MessageKind kind, const QString& title,
                    const QString& text) override {
    switch (kind) {
      case MessageKind::kWarning:
        QMessageBox::warning(parent, title, text);
        return;
      case MessageKind::kInformation:
        QMessageBox::information(parent, title, text);
        return;
      case MessageKind::kError:
        QMessageBox::critical(parent, title, text);
        return;
    }
  }
};

}  // namespace

std::unique_ptr<Dialogs> make_system_dialogs() { return std::make_unique<SystemDialogs>(); }

}  // namespace trelvo
