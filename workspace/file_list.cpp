// The toolbar, the file list card and the run button, and the actions that change `files`.
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <unordered_set>

#include "app/main_window.h"
#include "app/theme.h"
#include "batch/folder_scan.h"
#include "engine/compress.h"
#include "engine/file_io.h"
#include "workspace/dialogs.h"
#include "workspace/file_kinds.h"
#include "workspace/file_table.h"

namespace trelvo {
namespace {

QString qt_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString size_text(const std::string& path) {
  // A file that has gone or cannot be read shows "?" in its row; the exception must not stop the
  // rebuilding of the whole list.
  try {
    return QString::fromStdString(format_size(file_size_of(path)));
  } catch (const std::exception&) {
    return QStringLiteral("?");
  }
}

// Appends the paths that `files` does not hold yet, compared as exact strings; returns how many.
std::size_t append_new(std::vector<std::string>& files, const std::vector<std::string>& paths) {
  // Each new path enters the set as well, so repeats within `paths` are dropped too: with a
  // listed, adding a, b, b appends b once and returns 1.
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

}  // namespace

void TrelvoApp::_build_toolbar() {
  auto* main_top = new QFrame;
  main_top->setObjectName("main_top");
  auto* row = new QHBoxLayout(main_top);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  btn_add_files = _make_button(main_top, QStringLiteral("➕  Add Files"), [this] { add_files(); });
  btn_add_folder =
      _make_button(main_top, QStringLiteral("📁  Add Folder"), [this] { add_folder(); });
  btn_remove =
      _make_button(main_top, QStringLiteral("➖  Remove Selected"), [this] { remove_selected(); });
  btn_clear =
      _make_button(main_top, QStringLiteral("🗑️  Clear All"), [this] { clear_files(); });
  for (QPushButton* button : {btn_add_files, btn_add_folder, btn_remove, btn_clear}) {
    row->addWidget(button);
  }
  // The stretch takes the spare width, which keeps the buttons together at the left.
  row->addStretch(1);
  _place(main_top, {20, 14, 20, 0});
}

void TrelvoApp::_build_file_list() {
  const auto [card, content] = _make_card();

  auto* title_row = new QHBoxLayout;
  title_row->setContentsMargins(14, 10, 14, 6);
  title_row->setSpacing(0);
  title_row->addWidget(
      _make_label(QStringLiteral("📋  Files to compress"), font_bold, text_dark, card_color));
  title_row->addStretch(1);
  lbl_file_count = _make_label(QStringLiteral("0 files"), font_small, text_muted, card_color);
  title_row->addWidget(lbl_file_count);
  content->addLayout(title_row);

  tree = new FileTable;
  tree->setFont(font_base);
  tree->header()->setFont(font_bold);
  // The check for a running batch sits here because remove_selected makes none itself.
  tree->on_delete_key([this] {
    if (!batch_running_) remove_selected();
  });
  auto* list_row = new QVBoxLayout;
  list_row->setContentsMargins(14, 0, 14, 12);
  list_row->addWidget(tree);
  content->addLayout(list_row, 1);

  _place(card, {20, 10, 20, 10}, 1);
}

void TrelvoApp::_build_run_button() {
  btn_run = new QPushButton(QStringLiteral("▶   START COMPRESSING"));
  btn_run->setObjectName(RUN_BUTTON_NAME);
  btn_run->setFont(QFont("Segoe UI", 12, QFont::Bold));
  btn_run->setCursor(Qt::PointingHandCursor);
  // Without focus the button cannot be pressed by a stray Space or Enter meant for another widget.
  btn_run->setFocusPolicy(Qt::NoFocus);
  // The list starts empty; _update_run_button enables the button once there are files.
  btn_run->setEnabled(false);
  QObject::connect(btn_run, &QPushButton::clicked, btn_run, [this] { start_batch_thread(); });
  _add_hover_reaction(btn_run);
  _place(btn_run, {20, 0, 20, 6});
}

void TrelvoApp::add_files() {
  const std::vector<std::string> chosen = dialogs_->choose_files(root, OPEN_FILETYPES);
  // Returning before the refresh matters: a cancelled dialog leaves the rows and their statuses as
  // they are.
  if (chosen.empty()) return;
  const std::size_t added = append_new(files, chosen);
  // Runs even when nothing new was added, so every row goes back to Pending.
  _refresh_file_list();
  log("[System] Added " + std::to_string(added) +
      " new file(s). Total: " + std::to_string(files.size()) + " file(s).");
}

void TrelvoApp::add_folder() {
  const std::optional<std::string> folder =
      dialogs_->choose_folder(root, QStringLiteral("Select a folder to process"));
  if (!folder) return;
  const std::size_t added = append_new(files, scan_folder(*folder).files);
  _refresh_file_list();
  log("[System] Scanned folder '" + std::string(file_name_of(*folder)) +
      "' (including subfolders): added " + std::to_string(added) + " file(s).");
}

// Finds the files through the position that _refresh_file_list stored in each row, so the order in
// which rows were selected does not matter.
void TrelvoApp::remove_selected() {
  const QList<QTreeWidgetItem*> selected = tree->selectedItems();
  if (selected.isEmpty()) return;
  std::vector<std::size_t> positions;
  for (const QTreeWidgetItem* item : selected) {
    bool ok = false;
    const qulonglong position = item->data(kIdxColumn, ROW_ID_ROLE).toString().toULongLong(&ok);
    // A row whose stored text is missing or not a number is passed over; otherwise the failed
    // conversion's 0 would remove the first file.
    if (ok) positions.push_back(position);
  }
  // Highest first, so that each removal leaves the positions still to go where they were.
  std::sort(positions.rbegin(), positions.rend());
  // Removing positions 1 and 3 from a, b, c, d, e erases d and then b; going upward would erase b
  // and then e.
  for (const std::size_t position : positions) {
    // Erasing at or past the end is undefined behaviour, so a position beyond the list is ignored.
    if (position < files.size()) files.erase(files.begin() + static_cast<std::ptrdiff_t>(position));
  }
  _refresh_file_list();
}

void TrelvoApp::clear_files() {
  if (files.empty()) return;
  files.clear();
  _refresh_file_list();
  log("[System] Cleared the entire file list.");
}

// Rebuilds all rows from `files` and must follow every change to it, or the positions stored in
// the rows would point at the wrong files. Clearing the tree deletes its items, so the selection,
// the statuses and any pointer kept to a row are lost. Sizes are read anew each time.
void TrelvoApp::_refresh_file_list() {
  tree->clear();
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(files.size()));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    auto* row = new QTreeWidgetItem(QStringList{QString::number(i + 1), qt_text(file_name_of(path)),
                                                QString::fromStdString(type_label_of(path)),
                                                size_text(path), QStringLiteral("Pending")});
    // The stored position counts from 0 and the shown number from 1: the fifth file shows 5 and
    // stores "4".
    row->setData(kIdxColumn, ROW_ID_ROLE, QString::number(i));
    row->setTextAlignment(kIdxColumn, Qt::AlignCenter);
    row->setTextAlignment(kNameColumn, Qt::AlignLeft | Qt::AlignVCenter);
    row->setTextAlignment(kTypeColumn, Qt::AlignCenter);
    row->setTextAlignment(kSizeColumn, Qt::AlignCenter);
    row->setTextAlignment(kStatusColumn, Qt::AlignLeft | Qt::AlignVCenter);
    rows.push_back(row);
  }
  // The rows have no owner until this call, which hands them all to the tree at once.
  tree->addTopLevelItems(rows);

  const std::size_t count = files.size();
  lbl_file_count->setText(QString::number(count) + (count == 1 ? " file" : " files"));
  _update_run_button();
}

// Keeps the caption and the enabled state in step with the list: one file adds " 1 FILE", three
// add " 3 FILES", and an empty list leaves the plain caption on a disabled button.
void TrelvoApp::_update_run_button() {
  const std::size_t count = files.size();
  QString caption = QStringLiteral("▶   START COMPRESSING");
  if (count == 1) caption += QStringLiteral(" 1 FILE");
  if (count > 1) caption += ' ' + QString::number(count) + QStringLiteral(" FILES");
  btn_run->setText(caption);
  btn_run->setEnabled(count > 0);
}

}  // namespace trelvo
