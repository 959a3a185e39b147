// The settings card: the quality slider with its value label and the size-limit list, and the
// two values a batch reads from them once, at its start.
#ifndef TRELVO_WORKSPACE_SETTINGS_CARD_H_
#define TRELVO_WORKSPACE_SETTINGS_CARD_H_

#include "batch/batch_run.h"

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

  // Places the card below everything already in the window.
  void _build_settings();
  // The quality (the slider's whole position, 20..90) and the size limit (0, 1024, 1280, 1920).
  BatchSettings _read_settings() const;

  // The slider holds the quality itself, the drop-down list its choice of size limit.
  QSlider* slider = nullptr;
  QLabel* lbl_quality = nullptr;
  QComboBox* combo_resize = nullptr;

 private:
  WindowHost& host_;
};

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_SETTINGS_CARD_H_
