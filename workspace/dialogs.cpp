/*
 * Puts the toolkit's dialogs behind the Dialogs interface and returns chosen paths as UTF-8 with
 * native separators. Messages and summaries share message_box, which sizes the box to its text,
 * while ask builds its own box because its buttons differ. Those boxes and the choosers block
 * until the user answers. Folder display and notifications are passed on to their own modules.
 */
#include "workspace/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <algorithm>

#include "workspace/desktop_notification.h"
#include "workspace/show_in_folder.h"

namespace trelvo {
namespace {

QString qt_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "Label (*.a *.b)": the toolkit's filter form. The dialog shows the label alone, as written.
QString qt_filter(const FileFilter& filter) {
  // "*.docx;*.doc" becomes "*.docx *.doc", since the toolkit wants spaces between patterns and
  // ";;" between whole filters. A label with its own brackets gets a second pair, which
  // HideNameFilterDetails keeps off the screen.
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
    // From the user's home rather than the folder the program was started in.
    const QString folder = QFileDialog::getExistingDirectory(parent, title, QDir::homePath());
    // An empty string is how the toolkit reports a cancelled chooser.
    if (folder.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(folder).toStdString();
  }

  void show_message(QWidget* parent, MessageKind kind, const QString& title,
                    const QString& text) override {
    message_box(parent, kind, title, text)->exec();
  }

  void show_summary(QWidget* parent, const QString& title, const QString& text,
                    const std::string& folder) override {
    const std::unique_ptr<QMessageBox> box =
        message_box(parent, MessageKind::kInformation, title, text);
    // Stays null without a folder. The test after exec needs the null check, because
    // clickedButton() can be null too and would then compare equal.
    QPushButton* show = nullptr;
    if (!folder.empty()) {
      show = box->addButton(QStringLiteral("Show in Folder"), QMessageBox::ActionRole);
    }
    box->exec();
    // Runs after exec, so the box has been dismissed before the file manager opens.
    if (show != nullptr && box->clickedButton() == show) show_in_folder(folder);
  }

  void show_in_folder(const std::string& path) override { open_folder_of(path); }

  void notify(QWidget* window, const QString& title, const QString& text) override {
    notify_desktop(window, title, text);
  }

  bool ask(QWidget* parent, const QString& title, const QString& text, const QString& confirm,
           const QString& cancel) override {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    // Keeps the toolkit from guessing that the text is rich text, so a file name with "<b>" in it
    // is shown as it is.
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(confirm, QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(cancel, QMessageBox::RejectRole);
    // Enter pressed straight away and Esc both land on `cancel`, so agreeing takes a deliberate
    // choice.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    // Compared with the confirming button, so any other way out of the box counts as a no.
    return box.clickedButton() == yes;
  }
};

// Without a default case a compiler can warn when a new kind is left out; the return after the
// switch covers values outside the enumeration.
QMessageBox::Icon icon_of(MessageKind kind) {
  switch (kind) {
    case MessageKind::kWarning:
      return QMessageBox::Warning;
    case MessageKind::kInformation:
      return QMessageBox::Information;
    case MessageKind::kError:
      return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

std::unique_ptr<Dialogs> make_system_dialogs() { return std::make_unique<SystemDialogs>(); }

std::unique_ptr<QMessageBox> message_box(QWidget* parent, MessageKind kind, const QString& title,
                                         const QString& text) {
  auto box = std::make_unique<QMessageBox>(icon_of(kind), title, text, QMessageBox::Ok, parent);
  box->setTextFormat(Qt::PlainText);
  // The box wraps its text at about 500 pixels, however short the text's own lines; a label
  // as wide as the widest line keeps each line whole.
  auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  // The label is found by a name internal to Qt; if it is not there, the box is still usable with
  // its own wrapping.
  if (label == nullptr) return box;
  // Polishing can change fonts, so it has to come before the text is measured.
  box->ensurePolished();
  const QFontMetrics metrics(label->font());
  int widest = 0;
  for (const QString& line : text.split('\n'))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  const QScreen* screen = box->screen();
  // On a screen 1920 pixels wide the limit is 1280: a widest line of 900 sets the label to 901,
  // while one of 2000 is held to 1280 and wraps.
  const int most = screen != nullptr ? screen->availableGeometry().width() * 2 / 3 : widest;
  // A pixel to spare for the rounding of the text's advance.
  label->setMinimumWidth(std::min(widest + 1, most));
  return box;
}

}  // namespace trelvo
