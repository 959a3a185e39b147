// The settings card: the quality slider with its value label, the size-limit list, the "More
// options" link with the line that says which options are on, and the settings a batch reads
// from them once, at its start. Every change is remembered for the user's next run.
//
// UI thread only. The card's widgets belong to the window once the card is built.
#ifndef TRELVO_WORKSPACE_SETTINGS_CARD_H_
#define TRELVO_WORKSPACE_SETTINGS_CARD_H_

#include "workspace/window_settings.h"

class QComboBox;
class QLabel;
class QSlider;

namespace trelvo {

class WindowHost;

class SettingsCard {
 public:
  explicit SettingsCard(WindowHost& host);
  SettingsCard(const SettingsCard&) = delete;
  SettingsCard& operator=(const SettingsCard&) = delete;

  // Places the card below everything already in the window, showing the settings remembered from
  // the last run; once, before any other call.
  void build_settings();
  // The quality (the slider's whole position, 20..90), the size limit of the chosen entry (0,
  // 1024, 1280 or 1920) and the options last taken from the options dialog.
  BatchSettings read_settings() const;
  WindowSettings read_window_settings() const;

  // The link's action: opens the options dialog, which returns at once; its OK takes the options.
  void open_options();

 private:
  void take_options(const WindowSettings& chosen);
  void remember() const;

  WindowHost& host_;
  // The options the dialog sets; quality and size limit are read from the controls.
  WindowSettings options_;
  QLabel* summary_ = nullptr;
  // Under the size limit: what the limit keeps, or that a target can go past it.
  QLabel* size_note_ = nullptr;
  QSlider* slider_ = nullptr;
  // Each entry carries its size limit in pixels as its Qt::UserRole data.
  QComboBox* size_limit_ = nullptr;
};

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_SETTINGS_CARD_H_
