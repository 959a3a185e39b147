// The settings card: the quality slider with its value label and the size-limit list, and the
// settings a batch reads from them once, at its start.
//
// UI thread only. The card's widgets belong to the window once the card is built.
#ifndef TRELVO_WORKSPACE_SETTINGS_CARD_H_
#define TRELVO_WORKSPACE_SETTINGS_CARD_H_

#include "batch/batch_run.h"

class QComboBox;
class QSlider;

namespace trelvo {

class WindowHost;

class SettingsCard {
 public:
  explicit SettingsCard(WindowHost& host);
  SettingsCard(const SettingsCard&) = delete;
  SettingsCard& operator=(const SettingsCard&) = delete;

  // Places the card below everything already in the window; once, before read_settings.
  void build_settings();
  // The quality (the slider's whole position, 20..90) and the size limit of the chosen entry
  // (0, 1024, 1280 or 1920).
  BatchSettings read_settings() const;

 private:
  WindowHost& host_;
  QSlider* slider_ = nullptr;
  // Each entry carries its size limit in pixels as its Qt::UserRole data.
  QComboBox* size_limit_ = nullptr;
};

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_SETTINGS_CARD_H_
