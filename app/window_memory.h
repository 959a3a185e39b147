// The window's size, place and the split between the list and the log, kept per user from one
// run of the program to the next.
//
// UI thread only (QSettings).
#ifndef TRELVO_APP_WINDOW_MEMORY_H_
#define TRELVO_APP_WINDOW_MEMORY_H_

class QMainWindow;
class QSettings;
class QSplitter;

namespace trelvo {

void remember_window(QSettings& store, const QMainWindow& window, const QSplitter& splitter);
// Gives `window` and `splitter` what `store` kept of them; what it does not hold, or holds
// damaged, leaves them as they are. A place off the screens there are now is moved onto one.
void restore_window(const QSettings& store, QMainWindow& window, QSplitter& splitter);

}  // namespace trelvo

#endif  // TRELVO_APP_WINDOW_MEMORY_H_
