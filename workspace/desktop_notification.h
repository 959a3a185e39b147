// A notification in the desktop's own place for them, for news the user may be away from the
// window for.
//
// UI thread only.
#ifndef TRELVO_WORKSPACE_DESKTOP_NOTIFICATION_H_
#define TRELVO_WORKSPACE_DESKTOP_NOTIFICATION_H_

class QString;
class QWidget;

namespace trelvo {

// Shows `title` and `text` through the desktop's notification service (freedesktop.org
// notifications on the session bus); where there is none, asks the desktop to draw attention to
// `window`, as a taskbar does by flashing its button. Returns at once; nothing is reported.
void notify_desktop(QWidget* window, const QString& title, const QString& text);

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_DESKTOP_NOTIFICATION_H_
