// A window whose closing can be turned down: each close (its own close control, Ctrl+Q, the
// desktop's) asks first whether it may go ahead.
//
// UI thread only.
#ifndef TRELVO_APP_CLOSE_GUARD_H_
#define TRELVO_APP_CLOSE_GUARD_H_

#include <functional>

class QWidget;

namespace trelvo {

// Each close of `window` goes ahead only when `may_close` returns true. The event filter this
// installs belongs to `window`.
void guard_close(QWidget* window, std::function<bool()> may_close);

}  // namespace trelvo

#endif  // TRELVO_APP_CLOSE_GUARD_H_
