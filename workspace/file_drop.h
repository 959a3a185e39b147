// Files and folders dropped anywhere on the window are taken as paths; while a batch runs the
// drag shows a hint that they join the list once it has finished.
//
// UI thread only.
#ifndef TRELVO_WORKSPACE_FILE_DROP_H_
#define TRELVO_WORKSPACE_FILE_DROP_H_

#include <QString>
#include <functional>
#include <string>
#include <vector>

class QMimeData;
class QWidget;

namespace trelvo {

class FileListPanel;

inline constexpr char DROP_QUEUED_HINT[] =
    "Dropped now, they join the list once the batch has finished.";

// The local paths a drop carries, UTF-8 with the platform's separators, in the dropped order.
std::vector<std::string> dropped_paths(const QMimeData& data);

// Makes `window` hand the paths of each drop to `take`; `file_list`, which must outlive it, says
// whether a batch runs. The event filter this installs belongs to `window`. The window's children
// must not take drops themselves, so that every drop on the window reaches it.
void accept_file_drops(QWidget* window, const FileListPanel& file_list,
                       std::function<void(const std::vector<std::string>&)> take);

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_FILE_DROP_H_
