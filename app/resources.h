// The program's resource folder: the folder that holds the program, where the package also
// places its resource files (the window icon).
#ifndef TRELVO_APP_RESOURCES_H_
#define TRELVO_APP_RESOURCES_H_

#include <string>
#include <string_view>

class QWidget;

namespace trelvo {

inline constexpr std::string_view APP_ICON_FILE = "app_icon.ico";

// UTF-8 path of `name` in the resource folder; the disk is not consulted. Needs the application
// object to exist.
std::string resource_path(std::string_view name);

// Gives `win` the icon of APP_ICON_FILE in the resource folder.
void set_window_icon(QWidget* win);

// Gives `win` the icon stored in `icon_file`; a missing or unreadable file leaves the window's
// icon as it was, without a message.
void set_window_icon_from(QWidget* win, const std::string& icon_file);

}  // namespace trelvo

#endif  // TRELVO_APP_RESOURCES_H_
