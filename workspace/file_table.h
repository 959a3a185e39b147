// The file table of the list card: five columns, headings only, several rows selectable, and a
// requested height of four rows.
#ifndef TRELVO_WORKSPACE_FILE_TABLE_H_
#define TRELVO_WORKSPACE_FILE_TABLE_H_

#include <QTreeWidget>
#include <functional>

namespace trelvo {

enum FileColumn { kIdxColumn, kNameColumn, kTypeColumn, kSizeColumn, kStatusColumn };

// Each row keeps its identifier, its 0-based position written in decimal, under this role.
inline constexpr int ROW_ID_ROLE = Qt::UserRole;

class FileTable : public QTreeWidget {
 public:
  explicit FileTable(QWidget* parent = nullptr);

  // `action` runs when Delete is pressed while the table has the keyboard focus.
  void on_delete_key(std::function<void()> action) { on_delete_ = std::move(action); }

  QSize sizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::function<void()> on_delete_;
};

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_FILE_TABLE_H_
