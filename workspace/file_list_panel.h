// The toolbar, the file list card and the run button, and the actions that change `files`.
//
// Everything here runs on the UI thread. While the list is locked (a batch runs) nothing can
// change it: the batch locks it with the five buttons disabled.
#ifndef TRELVO_WORKSPACE_FILE_LIST_PANEL_H_
#define TRELVO_WORKSPACE_FILE_LIST_PANEL_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace trelvo {

class FileTable;
class WindowHost;

class FileListPanel {
 public:
  // `start_batch` is the run button's action.
  FileListPanel(WindowHost& host, std::function<void()> start_batch);
  FileListPanel(const FileListPanel&) = delete;
  FileListPanel& operator=(const FileListPanel&) = delete;

  // Each places its panel below everything already in the window.
  void _build_toolbar();
  void _build_file_list();
  void _build_run_button();

  void add_files();
  void add_folder();
  void remove_selected();
  void clear_files();
  // Adds paths that were dropped on the window or given on the command line, in their order:
  // each run of files as Add Files adds its choice, each folder as Add Folder scans it, and a
  // path that does not exist gets a line of its own instead.
  void add_paths(const std::vector<std::string>& paths);
  void _refresh_file_list();
  void _update_run_button();

  // While locked the Delete key and dropping add or remove nothing.
  void set_locked(bool locked) { locked_ = locked; }
  bool locked() const { return locked_; }

  // The ordered input paths; row i of the table shows files[i].
  std::vector<std::string> files;

  QPushButton* btn_add_files = nullptr;
  QPushButton* btn_add_folder = nullptr;
  QPushButton* btn_remove = nullptr;
  QPushButton* btn_clear = nullptr;
  QLabel* lbl_file_count = nullptr;
  FileTable* tree = nullptr;
  QPushButton* btn_run = nullptr;

 private:
  // Appends the paths that `files` does not hold yet, compared as exact strings; returns how many.
  std::size_t append_new(const std::vector<std::string>& paths);
  void add_chosen_files(const std::vector<std::string>& chosen);
  void add_folder_tree(const std::string& folder);

  WindowHost& host_;
  std::function<void()> start_batch_;
  // The list the table was last built from: a rebuild of the same list keeps the rows' statuses.
  std::vector<std::string> shown_files_;
  bool locked_ = false;
};

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_FILE_LIST_PANEL_H_
