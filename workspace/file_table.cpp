/*
 * Shows the file list as a flat table made from a tree widget, with a hint in the empty viewport
 * and a view that scrolls along with a batch. It holds no list of its own: the panel fills the
 * rows, and set_status() and set_result() then change cells by row index. Delete and Space are
 * handed to callbacks, and follow() remembers the last row it was given to tell whether the user
 * has scrolled away.
 */
#include "workspace/file_table.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <array>

#include "workspace/style_names.h"

namespace trelvo {
namespace {

constexpr int ROWS_ASKED_FOR = 4;

// An entry's index is its column number, so the order in COLUMNS must match FileColumn.
struct ColumnLayout {
  const char* heading;
  int width;
  bool stretches;
};

// Status is as wide as its longest texts ("⚠️ Reduced 85.4%, above target"); File Name takes
// what the window has beyond the least.
constexpr std::array<ColumnLayout, 7> COLUMNS = {{
    {"#", 36, false},
    {"File Name", 200, true},
    {"Type", 90, false},
    {"Original Size", 110, false},
    {"New Size", 90, false},
    {"Saved", 70, false},
    {"Status", 240, false},
}};

}  // namespace

void set_row_tooltip(QTreeWidgetItem& row, const QString& tooltip) {
  for (int column = 0; column < row.columnCount(); ++column) row.setToolTip(column, tooltip);
}

FileTable::FileTable(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(TABLE_NAME);
  setColumnCount(static_cast<int>(COLUMNS.size()));
  QStringList headings;
  for (const ColumnLayout& column : COLUMNS) headings << column.heading;
  setHeaderLabels(headings);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setIndentation(0);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  QHeaderView* headings_row = header();
  headings_row->setDefaultAlignment(Qt::AlignCenter);
  // Otherwise the last column, Status, would take the spare width in place of File Name.
  headings_row->setStretchLastSection(false);
  headings_row->setSectionsMovable(false);
  // Only clickable headings get the hover state the theme colours; a click sorts nothing.
  headings_row->setSectionsClickable(true);
  for (int i = 0; i < static_cast<int>(COLUMNS.size()); ++i) {
    const ColumnLayout& column = COLUMNS[static_cast<std::size_t>(i)];
    setColumnWidth(i, column.width);
    headings_row->setSectionResizeMode(
        i, column.stretches ? QHeaderView::Stretch : QHeaderView::Interactive);
  }

  empty_hint_ = new QLabel(QString::fromUtf8(EMPTY_HINT));
  empty_hint_->setObjectName(EMPTY_HINT_NAME);
  empty_hint_->setAlignment(Qt::AlignCenter);
  // On one line: the table is wider than the hint at the window's least width.
  empty_hint_->setWordWrap(false);
  // Clicks and drops over the hint are the table's.
  empty_hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The layout makes the hint a child of the viewport and keeps it centred as the table is
  // resized.
  auto* centred = new QVBoxLayout(viewport());
  centred->addWidget(empty_hint_, 0, Qt::AlignCenter);
  connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { update_empty_hint(); });
  connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { update_empty_hint(); });
  // clear() resets the model without reporting rows removed, so the reset is watched as well.
  connect(model(), &QAbstractItemModel::modelReset, this, [this] { update_empty_hint(); });
}

FileTable::~FileTable() {
  // The model empties itself as it goes, after this part of the table has gone.
  disconnect(model(), nullptr, this, nullptr);
}

void FileTable::update_empty_hint() { empty_hint_->setVisible(topLevelItemCount() == 0); }

void FileTable::set_status(std::size_t idx, const QString& status_text, const QString& tooltip) {
  if (idx >= static_cast<std::size_t>(topLevelItemCount())) return;
  QTreeWidgetItem* row = topLevelItem(static_cast<int>(idx));
  row->setText(kStatusColumn, status_text);
  set_row_tooltip(*row, tooltip);
}

void FileTable::set_result(std::size_t idx, const QString& new_size, const QString& saved,
                           const std::string& copy) {
  if (idx >= static_cast<std::size_t>(topLevelItemCount())) return;
  QTreeWidgetItem* row = topLevelItem(static_cast<int>(idx));
  row->setText(kNewSizeColumn, new_size);
  row->setText(kSavedColumn, saved);
  // An empty path is stored as an invalid QVariant, since the panel takes a valid one to mean that
  // the row has a copy.
  row->setData(kIdxColumn, COPY_PATH_ROLE,
               copy.empty() ? QVariant() : QVariant(QString::fromStdString(copy)));
}

void FileTable::start_following() { followed_.reset(); }

void FileTable::follow(std::size_t idx) {
  if (idx >= static_cast<std::size_t>(topLevelItemCount())) return;
  // The test looks at the row followed last, not at the new one, and followed_ moves on even when
  // nothing scrolls. If the user has scrolled row 5 away, follow(6) stays put; once row 6 is back
  // on screen, follow(7) scrolls again.
  if (!followed_ || row_in_view(*followed_)) scrollToItem(topLevelItem(static_cast<int>(idx)));
  followed_ = idx;
}

bool FileTable::row_in_view(std::size_t idx) const {
  if (idx >= static_cast<std::size_t>(topLevelItemCount())) return false;
  // A partly visible row counts as in view.
  return visualItemRect(topLevelItem(static_cast<int>(idx))).intersects(viewport()->rect());
}

// The columns add up to 836 pixels, to which the scroll bar's width is added even while it is
// hidden, so that its appearing takes none of theirs.
QSize FileTable::sizeHint() const {
  int width = 0;
  for (const ColumnLayout& column : COLUMNS) width += column.width;
  width += verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
  const int height =
      header()->sizeHint().height() + ROWS_ASKED_FOR * TABLE_ROW_HEIGHT + 2 * frameWidth();
  return {width, height};
}

QSize FileTable::minimumSizeHint() const {
  return {QTreeWidget::minimumSizeHint().width(), sizeHint().height()};
}

void FileTable::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete) {
    // Delete stops here even when the callback is unset or declines, while Space without a current
    // row falls through to Qt's own handling.
    if (on_delete_) on_delete_();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Space && currentItem() != nullptr && on_space_) {
    on_space_();
    event->accept();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

}  // namespace trelvo
