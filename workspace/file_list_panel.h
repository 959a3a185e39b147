// The toolbar, the file list card and the run button, and the actions that change the list.
//
// UI thread only. The panel's widgets belong to the window once they are built. While the list
// is locked (a batch runs) nothing can change it: the batch locks it with the five buttons
// disabled.
#ifndef TRELVO_WORKSPACE_FILE_LIST_PANEL_H_
#define TRELVO_WORKSPACE_FILE_LIST_PANEL_H_

#include <QString>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPoint;
class QPushButton;
class QTreeWidgetItem;

namespace trelvo {

class FileTable;
class WindowHost;

class FileListPanel {
 public:
  // `start_batch` is the run button's action.
  FileListPanel(WindowHost& host, std::function<void()> start_batch);
  FileListPanel(const FileListPanel&) = delete;
  FileListPanel& operator=(const FileListPanel&) = delete;

  // Each places its panel below everything already in the window; once each, in this order,
  // before any other call.
  void build_toolbar();
  void build_file_list();
  void build_run_button();

  void add_files();
  void add_folder();
  void remove_selected();
  void clear_files();
  // Adds paths that were dropped on the window or given on the command line, in their order:
  // each run of files as Add Files adds its choice, each folder as Add Folder scans it, and a
  // path that does not exist gets a line of its own instead.
  void add_paths(const std::vector<std::string>& paths);

  // The ordered input paths; row i of the table shows files()[i].
  const std::vector<std::string>& files() const { return files_; }
  // The path each file came in by, in the same order: the folder it was found in a scan of, or
  // the file itself. Copies under an output folder mirror the folders below it.
  const std::vector<std::string>& given_paths() const { return given_; }

  // The five buttons (toolbar and run button) and their shortcuts; enabled, the run button
  // still needs a file in the list.
  void set_controls_enabled(bool enabled);
  // While locked the Delete key and dropping add or remove nothing.
  void set_locked(bool locked) { locked_ = locked; }
  bool locked() const { return locked_; }

  // Sets the Status cell of row `idx` and the row's tooltip, and shows it at once; a row that
  // does not exist is left alone.
  void set_row_status(std::size_t idx, const QString& status_text, const QString& tooltip = {});
  // Sets the New Size and Saved cells of row `idx` and the copy its "Show in Folder" shows.
  void set_row_result(std::size_t idx, const QString& new_size, const QString& saved,
                      const std::string& copy);
  // `open` runs with a row's file and its copy when a row that has a copy is double-clicked or
  // Space is pressed on it.
  void on_row_opened(std::function<void(const std::string& file, const std::string& copy)> open) {
    open_row_ = std::move(open);
  }
  // The table follows the rows a batch comes to, from the first on, until the user scrolls away.
  void start_following();
  void follow(std::size_t idx);

 private:
  void refresh_file_list();
  // The row's menu: "Show in Folder" opens the folder of the row's copy, or of its file while it
  // has none.
  void show_row_menu(const QPoint& at);
  void update_run_button();
  void open_row(const QTreeWidgetItem* row);
  // Appends the paths that the list does not hold yet, compared as exact strings, each given by
  // `given` (empty: by itself); returns how many.
  std::size_t append_new(const std::vector<std::string>& paths, const std::string& given = {});
  void add_chosen_files(const std::vector<std::string>& chosen);
  void add_folder_tree(const std::string& folder);

  WindowHost& host_;
  std::function<void()> start_batch_;
  std::function<void(const std::string&, const std::string&)> open_row_;
  std::vector<std::string> files_;
  std::vector<std::string> given_;
  // The list the table was last built from: a rebuild of the same list keeps the rows' statuses.
  std::vector<std::string> shown_files_;
  bool locked_ = false;

  QPushButton* add_files_button_ = nullptr;
  QPushButton* add_folder_button_ = nullptr;
  QPushButton* remove_button_ = nullptr;
  QPushButton* clear_button_ = nullptr;
  QLabel* file_count_ = nullptr;
  FileTable* table_ = nullptr;
  QPushButton* run_button_ = nullptr;
};

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_FILE_LIST_PANEL_H_
