// The names by which the window's style sheet finds the workspace's widgets, and the sizes both
// sides must agree on. The shell's theme addresses them; the panels set them.
#ifndef TRELVO_WORKSPACE_STYLE_NAMES_H_
#define TRELVO_WORKSPACE_STYLE_NAMES_H_

namespace trelvo {

// Widgets that take one of the named styles carry its name in this property.
inline constexpr char STYLE_PROPERTY[] = "themeStyle";
inline constexpr char PROGRESS_STYLE[] = "Win11.Horizontal.TProgressbar";
inline constexpr char COMBO_STYLE[] = "Win11.TCombobox";

inline constexpr char TABLE_NAME[] = "tree";
inline constexpr char RUN_BUTTON_NAME[] = "btn_run";
inline constexpr char STOP_BUTTON_NAME[] = "btn_stop";

inline constexpr int TABLE_ROW_HEIGHT = 26;

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_STYLE_NAMES_H_
