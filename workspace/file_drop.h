// Files and folders dropped anywhere on the window join the list as Add Files and Add Folder
// add them; while a batch runs a drop is refused, with a hint that says why.
//
// UI thread only.
#ifndef TRELVO_WORKSPACE_FILE_DROP_H_
#define TRELVO_WORKSPACE_FILE_DROP_H_

#include <QString>
#include <string>
#include <vector>

class QMimeData;
class QWidget;

namespace trelvo {

class FileListPanel;

inline constexpr char DROP_REFUSED_HINT[] = "Files can be added again once the batch has finished.";

// The local paths a drop carries, UTF-8 with the platform's separators, in the dropped order.
std::vector<std::string> dropped_paths(const QMimeData& data);

// Makes `window` take drops for `file_list`, which must outlive it; the event filter this installs
// belongs to `window`. The window's children must not take drops themselves, so that every drop
// on the window reaches it.
void accept_file_drops(QWidget* window, FileListPanel& file_list);

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_FILE_DROP_H_
