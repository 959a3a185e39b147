// The "More options" dialog of the settings card: never larger, a target size, fitting pictures
// to their shown size, where the copies go, skipping up-to-date copies, keeping dates and removing
// private data. It shows a WindowSettings and reads its controls back into one.
//
// UI thread only. The dialog belongs to its parent window; its controls are its own.
#ifndef TRELVO_WORKSPACE_OPTIONS_DIALOG_H_
#define TRELVO_WORKSPACE_OPTIONS_DIALOG_H_

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "workspace/window_settings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QRadioButton;

namespace trelvo {

struct ThemeValues;

class OptionsDialog : public QDialog {
 public:
  // Shows `current`; "Choose…" asks `choose_folder` for the output folder (nothing: cancelled).
  OptionsDialog(const WindowSettings& current, const ThemeValues& theme,
                std::function<std::optional<std::string>()> choose_folder, QWidget* parent);

  // `base` with the options the controls show now; its quality and size limit stay as they are.
  WindowSettings chosen(WindowSettings base) const;

 private:
  class Group;

  void choose_output_folder();
  void show_output_folder();
  void update_enabled();

  std::function<std::optional<std::string>()> choose_folder_;
  std::string output_folder_;
  QCheckBox* never_larger_ = nullptr;
  // Each entry carries its size in bytes as its Qt::UserRole data; the typed entry carries -1.
  QComboBox* target_size_ = nullptr;
  QDoubleSpinBox* typed_target_mb_ = nullptr;
  // Each entry carries its pixels per inch (0: off) as its Qt::UserRole data.
  QComboBox* fit_dpi_ = nullptr;
  QCheckBox* deep_ = nullptr;
  QCheckBox* convert_photos_ = nullptr;
  QRadioButton* beside_ = nullptr;
  QRadioButton* in_folder_ = nullptr;
  QLabel* folder_label_ = nullptr;
  QCheckBox* skip_existing_ = nullptr;
  QCheckBox* keep_dates_ = nullptr;
  QCheckBox* strip_private_ = nullptr;
  QCheckBox* keep_metadata_ = nullptr;
};

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_OPTIONS_DIALOG_H_
