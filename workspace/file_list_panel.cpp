#include "workspace/file_list_panel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "batch/folder_scan.h"
#include "platform/file_io.h"
#include "platform/size_text.h"
#include "trelvo/engine/compress.h"
#include "workspace/dialogs.h"
#include "workspace/file_kinds.h"
#include "workspace/file_table.h"
#include "workspace/style_names.h"
#include "workspace/window_host.h"

namespace trelvo {
namespace {

QString qt_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString size_text(const std::string& path) {
  try {
    return QString::fromStdString(format_size(file_size_of(path)));
  } catch (const std::exception&) {
    return QStringLiteral("?");
  }
}

// `keys` presses `button` anywhere in the window; a disabled button ignores it.
void add_shortcut(QWidget* window, const QKeySequence& keys, QPushButton* button) {
  QObject::connect(new QShortcut(keys, window), &QShortcut::activated, button,
                   [button] { button->click(); });
}

}  // namespace

FileListPanel::FileListPanel(WindowHost& host, std::function<void()> start_batch)
    : host_(host), start_batch_(std::move(start_batch)) {}

void FileListPanel::_build_toolbar() {
  auto* main_top = new QFrame;
  main_top->setObjectName("main_top");
  auto* row = new QHBoxLayout(main_top);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  btn_add_files =
      host_.make_button(main_top, QStringLiteral("➕  Add Files"), [this] { add_files(); });
  btn_add_folder =
      host_.make_button(main_top, QStringLiteral("📁  Add Folder"), [this] { add_folder(); });
  btn_remove = host_.make_button(main_top, QStringLiteral("➖  Remove Selected"),
                                 [this] { remove_selected(); });
  btn_clear =
      host_.make_button(main_top, QStringLiteral("🗑️  Clear All"), [this] { clear_files(); });
  for (QPushButton* button : {btn_add_files, btn_add_folder, btn_remove, btn_clear}) {
    row->addWidget(button);
  }
  row->addStretch(1);
  add_shortcut(host_.window(), QKeySequence(Qt::CTRL | Qt::Key_O), btn_add_files);
  add_shortcut(host_.window(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), btn_add_folder);
  host_.place(main_top, {20, 14, 20, 0});
}

void FileListPanel::_build_file_list() {
  const ThemeValues& theme = host_.theme();
  const auto [card, content] = host_.make_card();

  auto* title_row = new QHBoxLayout;
  title_row->setContentsMargins(14, 10, 14, 6);
  title_row->setSpacing(0);
  title_row->addWidget(host_.make_label(QStringLiteral("📋  Files to compress"), theme.font_bold,
                                        theme.text_dark, theme.card_color));
  title_row->addStretch(1);
  lbl_file_count = host_.make_label(QStringLiteral("0 files"), theme.font_small, theme.text_muted,
                                    theme.card_color);
  title_row->addWidget(lbl_file_count);
  content->addLayout(title_row);

  tree = new FileTable;
  tree->setFont(theme.font_base);
  tree->header()->setFont(theme.font_bold);
  tree->on_delete_key([this] {
    if (!locked_) remove_selected();
  });
  auto* list_row = new QVBoxLayout;
  list_row->setContentsMargins(14, 0, 14, 12);
  list_row->addWidget(tree);
  content->addLayout(list_row, 1);

  host_.place(card, {20, 10, 20, 10}, 1);
}

void FileListPanel::_build_run_button() {
  btn_run = new QPushButton(QStringLiteral("▶   START COMPRESSING"));
  btn_run->setObjectName(RUN_BUTTON_NAME);
  btn_run->setFont(QFont("Segoe UI", 12, QFont::Bold));
  btn_run->setCursor(Qt::PointingHandCursor);
  // Reached with Tab, so that a click leaves no focus mark behind.
  btn_run->setFocusPolicy(Qt::TabFocus);
  btn_run->setEnabled(false);
  QObject::connect(btn_run, &QPushButton::clicked, btn_run, [this] { start_batch_(); });
  host_.add_hover_reaction(btn_run);
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    add_shortcut(host_.window(), QKeySequence(Qt::CTRL | key), btn_run);
  }
  host_.place(btn_run, {20, 0, 20, 6});
}

void FileListPanel::add_files() {
  const std::vector<std::string> chosen =
      host_.dialogs().choose_files(host_.window(), OPEN_FILETYPES);
  if (chosen.empty()) return;
  add_chosen_files(chosen);
}

void FileListPanel::add_folder() {
  const std::optional<std::string> folder =
      host_.dialogs().choose_folder(host_.window(), QStringLiteral("Select a folder to process"));
  if (!folder) return;
  add_folder_tree(*folder);
}

void FileListPanel::add_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> run_of_files;
  const auto add_run = [&] {
    if (!run_of_files.empty()) add_chosen_files(run_of_files);
    run_of_files.clear();
  };
  for (const std::string& path : paths) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(fs_path(path), ec);
    if (std::filesystem::is_directory(status)) {
      add_run();
      add_folder_tree(path);
    } else if (std::filesystem::exists(status)) {
      run_of_files.push_back(path);
    } else {
      add_run();
      host_.log("[System] Not added: '" + path + "' does not exist.");
    }
  }
  add_run();
}

void FileListPanel::add_chosen_files(const std::vector<std::string>& chosen) {
  const std::size_t added = append_new(chosen);
  _refresh_file_list();
  host_.log("[System] Added " + std::to_string(added) +
            " new file(s). Total: " + std::to_string(files.size()) + " file(s).");
}

void FileListPanel::add_folder_tree(const std::string& folder) {
  const FolderScan scan = scan_folder(folder);
  const std::size_t added = append_new(scan.files);
  _refresh_file_list();
  host_.log("[System] Scanned folder '" + std::string(file_name_of(folder)) +
            "' (including subfolders): added " + std::to_string(added) + " file(s).");
  if (scan.skipped_unsupported > 0) {
    host_.log("[System] Skipped " + std::to_string(scan.skipped_unsupported) +
              " unsupported file(s).");
  }
  for (const UnreadableFolder& unreadable : scan.unreadable) {
    host_.log("[System] " + unreadable.message());
  }
}

void FileListPanel::remove_selected() {
  const QList<QTreeWidgetItem*> selected = tree->selectedItems();
  if (selected.isEmpty()) return;
  std::vector<std::size_t> positions;
  for (const QTreeWidgetItem* item : selected) {
    bool ok = false;
    const qulonglong position = item->data(kIdxColumn, ROW_ID_ROLE).toString().toULongLong(&ok);
    if (ok) positions.push_back(position);
  }
  // Highest first, so that each removal leaves the positions still to go where they were.
  std::sort(positions.rbegin(), positions.rend());
  for (const std::size_t position : positions) {
    if (position < files.size()) files.erase(files.begin() + static_cast<std::ptrdiff_t>(position));
  }
  _refresh_file_list();
}

void FileListPanel::clear_files() {
  if (files.empty()) return;
  files.clear();
  _refresh_file_list();
  host_.log("[System] Cleared the entire file list.");
}

void FileListPanel::_refresh_file_list() {
  // The results of the last batch stay until the list itself changes.
  std::vector<QString> statuses(files.size(), QStringLiteral("Pending"));
  std::vector<QString> tooltips(files.size());
  if (files == shown_files_) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const QTreeWidgetItem* row = tree->topLevelItem(static_cast<int>(i));
      statuses[i] = row->text(kStatusColumn);
      tooltips[i] = row->toolTip(kStatusColumn);
    }
  }

  tree->clear();
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(files.size()));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    auto* row = new QTreeWidgetItem(QStringList{QString::number(i + 1), qt_text(file_name_of(path)),
                                                QString::fromStdString(type_label_of(path)),
                                                size_text(path), statuses[i]});
    row->setData(kIdxColumn, ROW_ID_ROLE, QString::number(i));
    row->setTextAlignment(kIdxColumn, Qt::AlignCenter);
    row->setTextAlignment(kNameColumn, Qt::AlignLeft | Qt::AlignVCenter);
    row->setTextAlignment(kTypeColumn, Qt::AlignCenter);
    row->setTextAlignment(kSizeColumn, Qt::AlignCenter);
    row->setTextAlignment(kStatusColumn, Qt::AlignLeft | Qt::AlignVCenter);
    set_row_tooltip(*row, tooltips[i]);
    rows.push_back(row);
  }
  tree->addTopLevelItems(rows);
  shown_files_ = files;

  const std::size_t count = files.size();
  lbl_file_count->setText(QString::number(count) + (count == 1 ? " file" : " files"));
  _update_run_button();
}

void FileListPanel::_update_run_button() {
  const std::size_t count = files.size();
  QString caption = QStringLiteral("▶   START COMPRESSING");
  if (count == 1) caption += QStringLiteral(" 1 FILE");
  if (count > 1) caption += ' ' + QString::number(count) + QStringLiteral(" FILES");
  btn_run->setText(caption);
  btn_run->setEnabled(count > 0);
}

std::size_t FileListPanel::append_new(const std::vector<std::string>& paths) {
  std::unordered_set<std::string> listed(files.begin(), files.end());
  std::size_t added = 0;
  for (const std::string& path : paths) {
    if (listed.insert(path).second) {
      files.push_back(path);
      ++added;
    }
  }
  return added;
}

}  // namespace trelvo
