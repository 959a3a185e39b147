#include "app/progress_bar.h"

#include <cmath>

namespace trelvo {
namespace {

// Bar steps per percent: finer than any screen can show.
constexpr int STEPS_PER_PERCENT = 1000;

}  // namespace

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100 * STEPS_PER_PERCENT);
  setValue(0);
  setTextVisible(false);
}

void ProgressBar::set_percent(double percent) {
  percent_ = percent;
  setValue(static_cast<int>(std::lround(percent * STEPS_PER_PERCENT)));
}

}  // namespace trelvo
