/*
 * Keeps the list of input paths and redraws the table from it. Adding, removing and clearing
 * change files_ and given_, two vectors kept in step by index, then call refresh_file_list(),
 * which rebuilds the rows, the count and the run button's caption. A row stores its index in
 * files_, which is how a selection, a double click or a menu finds its file again. Batch results
 * live only in the rows, and a rebuild carries them over only while the list is unchanged. The
 * list card and run button must exist before the first refresh, which writes to both.
 */
#include "workspace/file_list_panel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "frontend/folder_scan.h"
#include "platform/file_io.h"
#include "platform/size_text.h"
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

// A failed size lookup becomes "?", because an exception leaving here would end
// refresh_file_list() after the old rows were already cleared.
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

void FileListPanel::build_toolbar() {
  auto* main_top = new QFrame;
  main_top->setObjectName("main_top");
  auto* row = new QHBoxLayout(main_top);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  add_files_button_ =
      host_.make_button(main_top, QStringLiteral("➕  Add Files"), [this] { add_files(); });
  add_folder_button_ =
      host_.make_button(main_top, QStringLiteral("📁  Add Folder"), [this] { add_folder(); });
  remove_button_ = host_.make_button(main_top, QStringLiteral("➖  Remove Selected"),
                                     [this] { remove_selected(); });
  clear_button_ =
      host_.make_button(main_top, QStringLiteral("🗑️  Clear All"), [this] { clear_files(); });
  add_files_button_->setObjectName(ADD_FILES_BUTTON_NAME);
  add_folder_button_->setObjectName(ADD_FOLDER_BUTTON_NAME);
  remove_button_->setObjectName(REMOVE_BUTTON_NAME);
  clear_button_->setObjectName(CLEAR_BUTTON_NAME);
  for (QPushButton* button :
       {add_files_button_, add_folder_button_, remove_button_, clear_button_}) {
    row->addWidget(button);
    host_.add_tab_stop(button);
  }
  row->addStretch(1);
  add_shortcut(host_.window(), QKeySequence(Qt::CTRL | Qt::Key_O), add_files_button_);
  add_shortcut(host_.window(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), add_folder_button_);
  host_.place(main_top, {20, 14, 20, 0});
}

void FileListPanel::build_file_list() {
  const ThemeValues& theme = host_.theme();
  const auto [card, content] = host_.make_card();

  auto* title_row = new QHBoxLayout;
  title_row->setContentsMargins(14, 10, 14, 6);
  title_row->setSpacing(0);
  title_row->addWidget(host_.make_label(QStringLiteral("📋  Files to compress"), theme.font_bold,
                                        theme.text_dark, theme.card_color));
  title_row->addStretch(1);
  file_count_ = host_.make_label(QStringLiteral("0 files"), theme.font_small, theme.text_muted,
                                 theme.card_color);
  file_count_->setObjectName(FILE_COUNT_NAME);
  title_row->addWidget(file_count_);
  content->addLayout(title_row);

  table_ = new FileTable;
  table_->setFont(theme.font_base);
  table_->header()->setFont(theme.font_bold);
  // Delete reaches the panel without passing through the Remove button, so the disabled button
  // can't stop it and the lock is tested here.
  table_->on_delete_key([this] {
    if (!locked_) remove_selected();
  });
  // Space and double click share open_row() and are not held back by the lock, since opening a row
  // leaves the list as it is.
  table_->on_space_key([this] { open_row(table_->currentItem()); });
  QObject::connect(table_, &QTreeWidget::itemDoubleClicked, table_,
                   [this](const QTreeWidgetItem* row) { open_row(row); });
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(table_, &QWidget::customContextMenuRequested, table_,
                   [this](const QPoint& at) { show_row_menu(at); });
  host_.add_tab_stop(table_);
  auto* list_row = new QVBoxLayout;
  list_row->setContentsMargins(14, 0, 14, 12);
  list_row->addWidget(table_);
  content->addLayout(list_row, 1);

  // Twice the log card's share of the window's height beyond the least both need.
  host_.place(card, {20, 10, 20, 0}, 2);
}

void FileListPanel::build_run_button() {
  run_button_ = new QPushButton(QStringLiteral("▶   START COMPRESSING"));
  run_button_->setObjectName(RUN_BUTTON_NAME);
  run_button_->setFont(QFont("Segoe UI", 12, QFont::Bold));
  run_button_->setCursor(Qt::PointingHandCursor);
  // Reached with Tab, so that a click leaves no focus mark behind.
  run_button_->setFocusPolicy(Qt::TabFocus);
  run_button_->setEnabled(false);
  QObject::connect(run_button_, &QPushButton::clicked, run_button_, [this] { start_batch_(); });
  host_.add_hover_reaction(run_button_);
  // Qt tells the main Return key from the keypad's Enter, so each gets its own shortcut.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    add_shortcut(host_.window(), QKeySequence(Qt::CTRL | key), run_button_);
  }
  host_.add_tab_stop(run_button_);
  host_.place(run_button_, {20, 0, 20, 6});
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

// Consecutive files are collected and added in one call, and what has been collected is flushed
// before a folder or a missing path is handled, which keeps the list and the log in the given
// order. For a.pdf, b.pdf, a folder and c.pdf this gives one call with two files, one folder scan
// and one call with c.pdf.
void FileListPanel::add_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> run_of_files;
  const auto add_run = [&] {
    if (!run_of_files.empty()) add_chosen_files(run_of_files);
    run_of_files.clear();
  };
  for (const std::string& path : paths) {
    std::error_code ec;
    // Errors of the lookup go into ec instead of being thrown, so one bad path does not end the
    // loop; the returned status alone decides the branch.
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
  refresh_file_list();
  host_.log("[System] Added " + std::to_string(added) +
            " new file(s). Total: " + std::to_string(files_.size()) + " file(s).");
}

void FileListPanel::add_folder_tree(const std::string& folder) {
  const FolderScan scan = scan_folder(folder);
  // Passing the folder makes it the given path of the files added here. A file that is already
  // listed is skipped and keeps the given path it came with.
  const std::size_t added = append_new(scan.files, folder);
  refresh_file_list();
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

// Positions are read from the rows because selectedItems() promises no list order. Once a file has
// gone, the rebuild renumbers the rows and sets them back to Pending.
void FileListPanel::remove_selected() {
  const QList<QTreeWidgetItem*> selected = table_->selectedItems();
  if (selected.isEmpty()) return;
  std::vector<std::size_t> positions;
  for (const QTreeWidgetItem* item : selected) {
    positions.push_back(item->data(kIdxColumn, ROW_ID_ROLE).value<qulonglong>());
  }
  // Highest first, so that each removal leaves the positions still to go where they were.
  std::sort(positions.rbegin(), positions.rend());
  // Sorting through reverse iterators gives descending order. With positions 1 and 3 of a, b, c,
  // d, d goes first and then b, leaving a and c; taking 1 first would move d to 2 and leave
  // nothing at 3.
  for (const std::size_t position : positions) {
    if (position < files_.size()) {
      files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(position));
      given_.erase(given_.begin() + static_cast<std::ptrdiff_t>(position));
    }
  }
  refresh_file_list();
}

void FileListPanel::clear_files() {
  if (files_.empty()) return;
  files_.clear();
  given_.clear();
  refresh_file_list();
  // The last run's progress was about files no longer listed.
  host_.set_progress(0.0);
  host_.set_progress_text(QString());
  host_.log("[System] Cleared the entire file list.");
}

// Results are kept only in the row items, which clear() deletes, so they are copied out first.
// They are matched by index, which holds only if files_ equals the list the rows were built from.
// Adding even one file therefore sets every row back to Pending, while choosing files that are all
// listed already keeps the results.
void FileListPanel::refresh_file_list() {
  // The results of the last batch stay until the list itself changes.
  struct Result {
    QString status = QStringLiteral("Pending");
    QString tooltip;
    QString new_size;
    QString saved;
    QVariant copy;
  };
  std::vector<Result> results(files_.size());
  if (files_ == shown_files_) {
    for (std::size_t i = 0; i < files_.size(); ++i) {
      const QTreeWidgetItem* row = table_->topLevelItem(static_cast<int>(i));
      results[i] = {row->text(kStatusColumn), row->toolTip(kStatusColumn),
                    row->text(kNewSizeColumn), row->text(kSavedColumn),
                    row->data(kIdxColumn, COPY_PATH_ROLE)};
    }
  }

  table_->clear();
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(files_.size()));
  // Sizes are read again on each rebuild, even when the results are kept.
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const std::string& path = files_[i];
    const Result& result = results[i];
    // The cells follow the order of FileColumn. The first shows a 1-based number while ROW_ID_ROLE
    // holds the 0-based index: the third row shows 3 and stores 2.
    auto* row = new QTreeWidgetItem(QStringList{QString::number(i + 1), qt_text(file_name_of(path)),
                                                QString::fromStdString(type_label_of(path)),
                                                size_text(path), result.new_size, result.saved,
                                                result.status});
    row->setData(kIdxColumn, ROW_ID_ROLE, QVariant::fromValue<qulonglong>(i));
    row->setData(kIdxColumn, COPY_PATH_ROLE, result.copy);
    row->setTextAlignment(kIdxColumn, Qt::AlignCenter);
    row->setTextAlignment(kNameColumn, Qt::AlignLeft | Qt::AlignVCenter);
    row->setTextAlignment(kTypeColumn, Qt::AlignCenter);
    row->setTextAlignment(kSizeColumn, Qt::AlignCenter);
    row->setTextAlignment(kNewSizeColumn, Qt::AlignCenter);
    row->setTextAlignment(kSavedColumn, Qt::AlignCenter);
    row->setTextAlignment(kStatusColumn, Qt::AlignLeft | Qt::AlignVCenter);
    set_row_tooltip(*row, result.tooltip);
    rows.push_back(row);
  }
  // Inserted in one step, so the table's empty hint is updated once instead of once per row; the
  // table owns the rows from here.
  table_->addTopLevelItems(rows);
  // Recorded once the rows are in place, as the next refresh relies on row i belonging to
  // shown_files_[i].
  shown_files_ = files_;

  const std::size_t count = files_.size();
  file_count_->setText(QString::number(count) + (count == 1 ? " file" : " files"));
  update_run_button();
}

// With no files the caption has no number and the button is off; one file gives "1 FILE" and three
// give "3 FILES".
void FileListPanel::update_run_button() {
  const std::size_t count = files_.size();
  QString caption = QStringLiteral("▶   START COMPRESSING");
  if (count == 1) caption += QStringLiteral(" 1 FILE");
  if (count > 1) caption += ' ' + QString::number(count) + QStringLiteral(" FILES");
  run_button_->setText(caption);
  run_button_->setEnabled(count > 0);
}

void FileListPanel::set_controls_enabled(bool enabled) {
  for (QPushButton* button :
       {add_files_button_, add_folder_button_, remove_button_, clear_button_}) {
    button->setEnabled(enabled);
  }
  if (enabled) {
    update_run_button();
  } else {
    run_button_->setEnabled(false);
  }
}

void FileListPanel::set_row_status(std::size_t idx, const QString& status_text,
                                   const QString& tooltip) {
  table_->set_status(idx, status_text, tooltip);
  host_.show_now(table_);
}

void FileListPanel::set_row_result(std::size_t idx, const QString& new_size, const QString& saved,
                                   const std::string& copy) {
  table_->set_result(idx, new_size, saved, copy);
  host_.show_now(table_);
}

void FileListPanel::show_row_menu(const QPoint& at) {
  const QTreeWidgetItem* row = table_->itemAt(at);
  if (row == nullptr) return;
  const QVariant copy = row->data(kIdxColumn, COPY_PATH_ROLE);
  const std::size_t position = row->data(kIdxColumn, ROW_ID_ROLE).value<qulonglong>();
  if (position >= files_.size()) return;
  // Taken by value before the menu opens: exec() runs its own event loop, in which a rebuild could
  // delete the row.
  const std::string shown = copy.isValid() ? copy.toString().toStdString() : files_[position];
  QMenu menu(table_);
  QAction* show = menu.addAction(QStringLiteral("Show in Folder"));
  if (menu.exec(table_->viewport()->mapToGlobal(at)) == show) {
    host_.dialogs().show_in_folder(shown);
  }
}

// Does nothing until on_row_opened() has set a handler, or while the row has no copy.
// FileTable::set_result() stores an empty path as an invalid QVariant, so isValid() tells whether
// there is a copy to open.
void FileListPanel::open_row(const QTreeWidgetItem* row) {
  if (row == nullptr || !open_row_) return;
  const QVariant copy = row->data(kIdxColumn, COPY_PATH_ROLE);
  const std::size_t position = row->data(kIdxColumn, ROW_ID_ROLE).value<qulonglong>();
  if (!copy.isValid() || position >= files_.size()) return;
  open_row_(files_[position], copy.toString().toStdString());
}

void FileListPanel::start_following() { table_->start_following(); }

void FileListPanel::follow(std::size_t idx) { table_->follow(idx); }

// The set starts with the listed paths and grows with each new one, so insert() refuses both a
// path listed before and one repeated within `paths`: with a listed, adding a, b, b appends b once
// and returns 1. Spelling counts, so docs/a.pdf and docs/./a.pdf are two files. The table is not
// touched; the caller refreshes it afterwards.
std::size_t FileListPanel::append_new(const std::vector<std::string>& paths,
                                      const std::string& given) {
  std::unordered_set<std::string> listed(files_.begin(), files_.end());
  std::size_t added = 0;
  for (const std::string& path : paths) {
    if (listed.insert(path).second) {
      files_.push_back(path);
      given_.push_back(given.empty() ? path : given);
      ++added;
    }
  }
  return added;
}

}  // namespace trelvo
