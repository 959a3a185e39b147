// The determinate progress bar of the log card. It keeps the exact percentage it was given,
// which the bar itself can only show in steps.
#ifndef TRELVO_APP_PROGRESS_BAR_H_
#define TRELVO_APP_PROGRESS_BAR_H_

#include <QProgressBar>

namespace trelvo {

class ProgressBar : public QProgressBar {
 public:
  explicit ProgressBar(QWidget* parent = nullptr);

  // `percent` from 0 to 100, kept unrounded.
  void set_percent(double percent);
  double percent() const { return percent_; }

 private:
  double percent_ = 0.0;
};

}  // namespace trelvo

#endif  // TRELVO_APP_PROGRESS_BAR_H_
