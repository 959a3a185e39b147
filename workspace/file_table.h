// The file table of the list card: seven columns, headings only, several rows selectable, and a
// requested height of four rows. Empty, it says how files get in. During a batch it follows the
// row being processed.
//
// UI thread only. Only the file list panel drives it; others find it by TABLE_NAME to read it.
#ifndef TRELVO_WORKSPACE_FILE_TABLE_H_
#define TRELVO_WORKSPACE_FILE_TABLE_H_

#include <QTreeWidget>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

class QLabel;

namespace trelvo {

enum FileColumn {
  kIdxColumn,
  kNameColumn,
  kTypeColumn,
  kSizeColumn,
  kNewSizeColumn,
  kSavedColumn,
  kStatusColumn
};

// Each row keeps its identifier, its 0-based position in the list as a qulonglong, under this
// role of its first cell.
inline constexpr int ROW_ID_ROLE = Qt::UserRole;
// And, once a run has given it one, the path of its copy (UTF-8) under this role.
inline constexpr int COPY_PATH_ROLE = Qt::UserRole + 1;

// Shows `tooltip` over every cell of `row`; an empty text shows none.
void set_row_tooltip(QTreeWidgetItem& row, const QString& tooltip);

inline constexpr char EMPTY_HINT[] = "Drop files or folders here, or use Add Files / Add Folder";

class FileTable : public QTreeWidget {
 public:
  explicit FileTable(QWidget* parent = nullptr);
  ~FileTable() override;

  // `action` runs when Delete is pressed while the table has the keyboard focus.
  void on_delete_key(std::function<void()> action) { on_delete_ = std::move(action); }
  // `action` runs when Space is pressed on the current row.
  void on_space_key(std::function<void()> action) { on_space_ = std::move(action); }

  // Sets the Status cell of row `idx` and the row's tooltip; a row that does not exist is left
  // alone.
  void set_status(std::size_t idx, const QString& status_text, const QString& tooltip = {});
  // Sets the New Size and Saved cells of row `idx` and the path of its copy; a row that does not
  // exist is left alone.
  void set_result(std::size_t idx, const QString& new_size, const QString& saved,
                  const std::string& copy);

  // From now on follow() scrolls the table, whatever the user did before.
  void start_following();
  // Scrolls row `idx` into view, unless the user has scrolled the row followed last out of view.
  void follow(std::size_t idx);

  QSize sizeHint() const override;
  // As tall as asked for: a taller window gives the table more rows, a smaller one no fewer.
  QSize minimumSizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool row_in_view(std::size_t idx) const;
  void update_empty_hint();

  QLabel* empty_hint_ = nullptr;
  std::function<void()> on_delete_;
  std::function<void()> on_space_;
  std::optional<std::size_t> followed_;
};

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_FILE_TABLE_H_
