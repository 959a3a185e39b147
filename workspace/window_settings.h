// Everything the window's settings choose for a run: the engine's settings and where the copies
// go, remembered per user between runs, and the short line the settings card shows of them.
//
// UI thread only (QSettings).
#ifndef TRELVO_WORKSPACE_WINDOW_SETTINGS_H_
#define TRELVO_WORKSPACE_WINDOW_SETTINGS_H_

#include <QString>
#include <memory>
#include <string>

#include "batch/batch_run.h"
#include "trelvo/engine/settings.h"

class QSettings;

namespace trelvo {

// The sizes pictures can be fitted to: screen and e-mail, and print.
inline constexpr int SCREEN_DPI = SETTINGS_LIMITS.screen_dpi;
inline constexpr int PRINT_DPI = SETTINGS_LIMITS.print_dpi;

struct WindowSettings {
  BatchSettings compress;
  // Empty: each copy beside its original. Otherwise the folder the copies go under, each in the
  // folders below the one it was added with, as trelvo-cli's -o does.
  std::string output_folder;
  // A file whose copy was made from it as it is, with these settings, is not compressed again
  // (batch/up_to_date.h).
  bool skip_existing = false;
};

// The user's own store of the window's settings: an INI file in the user's configuration folder
// on every platform, so that QSettings::setPath moves it.
std::unique_ptr<QSettings> open_user_settings();

// The settings `store` holds; a value missing or of the wrong type keeps its default, and so does a
// fit that the window does not offer. The ranges of quality and size limit are the controls' to
// enforce.
WindowSettings load_window_settings(const QSettings& store);
void save_window_settings(QSettings& store, const WindowSettings& settings);

// The options beyond quality and size limit that are on, in one line ("Options: none" when none
// is), as the settings card shows them.
QString options_summary(const WindowSettings& settings);

// "5 MB" for a whole number of megabytes (1,048,576 bytes, as format_size counts them), else the
// megabytes with two decimals ("0.30 MB"): a target is always told in megabytes.
QString target_size_text(std::uint64_t bytes);

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_WINDOW_SETTINGS_H_
