// Names and sizes of the window theme that more than one panel needs. The colours and fonts
// themselves are fields of TrelvoApp, set once by its constructor (app/theme.cpp).
#ifndef TRELVO_APP_THEME_H_
#define TRELVO_APP_THEME_H_

namespace trelvo {

// The built-in style the theme's settings are laid over.
inline constexpr char BASE_STYLE[] = "Fusion";

// Widgets that take one of the named styles carry its name in this property.
inline constexpr char STYLE_PROPERTY[] = "themeStyle";
inline constexpr char PROGRESS_STYLE[] = "Win11.Horizontal.TProgressbar";
inline constexpr char COMBO_STYLE[] = "Win11.TCombobox";

// Object names the theme's style sheet addresses.
inline constexpr char TABLE_NAME[] = "tree";
inline constexpr char RUN_BUTTON_NAME[] = "btn_run";
inline constexpr char LOG_PANEL_NAME[] = "log_text";

inline constexpr int TABLE_ROW_HEIGHT = 26;
inline constexpr int PROGRESS_THICKNESS = 8;
// Inner space of the log panel, left and right, above and below.
inline constexpr int LOG_PADDING_X = 10;
inline constexpr int LOG_PADDING_Y = 6;

// Buttons with a hover reaction carry FACE_PROPERTY; it reads FACE_HOVER while the pointer is
// over the enabled button.
inline constexpr char FACE_PROPERTY[] = "face";
inline constexpr char FACE_HOVER[] = "hover";
inline constexpr char FACE_PLAIN[] = "plain";

}  // namespace trelvo

#endif  // TRELVO_APP_THEME_H_
