// Opens a copy's folder in the desktop's file manager.
//
// UI thread only.
#ifndef TRELVO_WORKSPACE_SHOW_IN_FOLDER_H_
#define TRELVO_WORKSPACE_SHOW_IN_FOLDER_H_

#include <string>

namespace trelvo {

// The folder `path` names, or the folder that holds it when it is not one.
std::string folder_to_show(const std::string& path);

// Opens folder_to_show(path) in the file manager; false when the desktop could not.
bool open_folder_of(const std::string& path);

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_SHOW_IN_FOLDER_H_
