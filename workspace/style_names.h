// The object names of the workspace's widgets, and the sizes the style sheet and the panels must
// agree on. The panels set the names; the shell's theme addresses some of them, and code outside
// a panel finds a widget by its name (QObject::findChild) rather than through the panel.
#ifndef TRELVO_WORKSPACE_STYLE_NAMES_H_
#define TRELVO_WORKSPACE_STYLE_NAMES_H_

namespace trelvo {

// Widgets that take one of the named styles carry its name in this property.
inline constexpr char STYLE_PROPERTY[] = "themeStyle";
inline constexpr char PROGRESS_STYLE[] = "Win11.Horizontal.TProgressbar";
inline constexpr char COMBO_STYLE[] = "Win11.TCombobox";

inline constexpr char HEADER_ICON_NAME[] = "lbl_header_icon";
inline constexpr char ADD_FILES_BUTTON_NAME[] = "btn_add_files";
inline constexpr char ADD_FOLDER_BUTTON_NAME[] = "btn_add_folder";
inline constexpr char REMOVE_BUTTON_NAME[] = "btn_remove";
inline constexpr char CLEAR_BUTTON_NAME[] = "btn_clear";
inline constexpr char FILE_COUNT_NAME[] = "lbl_file_count";
inline constexpr char TABLE_NAME[] = "tree";
inline constexpr char EMPTY_HINT_NAME[] = "lbl_empty_hint";
inline constexpr char RUN_BUTTON_NAME[] = "btn_run";
inline constexpr char QUALITY_SLIDER_NAME[] = "slider";
inline constexpr char QUALITY_LABEL_NAME[] = "lbl_quality";
inline constexpr char SIZE_LIMIT_NAME[] = "combo_resize";
inline constexpr char SIZE_NOTE_NAME[] = "lbl_size_note";
inline constexpr char STOP_BUTTON_NAME[] = "btn_stop";
inline constexpr char MORE_OPTIONS_NAME[] = "btn_more_options";
inline constexpr char OPTIONS_SUMMARY_NAME[] = "lbl_options_summary";
inline constexpr char OPTIONS_DIALOG_NAME[] = "dlg_options";
inline constexpr char NEVER_LARGER_NAME[] = "chk_never_larger";
inline constexpr char TARGET_SIZE_NAME[] = "combo_target_size";
inline constexpr char TYPED_TARGET_NAME[] = "spin_target_mb";
inline constexpr char FIT_DPI_NAME[] = "combo_fit_dpi";
inline constexpr char DEEP_NAME[] = "chk_deep";
inline constexpr char CONVERT_PHOTOS_NAME[] = "chk_convert_photos";
inline constexpr char COPIES_BESIDE_NAME[] = "radio_beside";
inline constexpr char COPIES_IN_FOLDER_NAME[] = "radio_in_folder";
inline constexpr char CHOOSE_FOLDER_NAME[] = "btn_choose_folder";
inline constexpr char OUTPUT_FOLDER_NAME[] = "lbl_output_folder";
inline constexpr char SKIP_EXISTING_NAME[] = "chk_skip_existing";
inline constexpr char KEEP_DATES_NAME[] = "chk_keep_dates";
inline constexpr char STRIP_PRIVATE_NAME[] = "chk_strip_private";
inline constexpr char KEEP_METADATA_NAME[] = "chk_keep_metadata";

inline constexpr char SPLITTER_NAME[] = "splitter_list_log";

inline constexpr int TABLE_ROW_HEIGHT = 26;
// The splitter's handle between the list card and the settings card: the cards' gap.
inline constexpr int SPLITTER_HANDLE = 10;

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_STYLE_NAMES_H_
