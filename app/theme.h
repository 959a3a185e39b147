// Names and sizes of the window theme that more than one panel needs. The colours and fonts
// themselves are TrelvoApp::theme(), set once by its constructor (app/theme.cpp).
#ifndef TRELVO_APP_THEME_H_
#define TRELVO_APP_THEME_H_

#include "workspace/style_names.h"

namespace trelvo {

// The built-in style the theme's settings are laid over.
inline constexpr char BASE_STYLE[] = "Fusion";

// Object names of the log card's widgets, which the theme's style sheet addresses and code
// outside the shell finds them by; the workspace's are in its style_names.h.
inline constexpr char LOG_PANEL_NAME[] = "log_text";
inline constexpr char PROGRESS_BAR_NAME[] = "progress";
inline constexpr char PROGRESS_LABEL_NAME[] = "lbl_progress";

inline constexpr int PROGRESS_THICKNESS = 8;
// Inner space of the log panel, left and right, above and below.
inline constexpr int LOG_PADDING_X = 10;
inline constexpr int LOG_PADDING_Y = 6;
// The log panel's border, drawn only while it has the keyboard focus.
inline constexpr int LOG_FOCUS_BORDER = 1;

// Buttons with a hover reaction carry FACE_PROPERTY; it reads FACE_HOVER while the pointer is
// over the enabled button.
inline constexpr char FACE_PROPERTY[] = "face";
inline constexpr char FACE_HOVER[] = "hover";
inline constexpr char FACE_PLAIN[] = "plain";

}  // namespace trelvo

#endif  // TRELVO_APP_THEME_H_
