/*
 * Rejects settings outside the engine's limits by throwing std::invalid_argument with the value
 * and its allowed range; both ends of a range are accepted, and the first setting found out of
 * range is the one reported.
 */
#include "trelvo/engine/settings.h"

#include <stdexcept>
#include <string>

namespace trelvo {

void check_settings(const CompressSettings& settings) {
  const SettingsLimits& limits = SETTINGS_LIMITS;
  if (settings.quality < limits.least_quality || settings.quality > limits.most_quality) {
    throw std::invalid_argument("The quality " + std::to_string(settings.quality) + " is outside " +
                                std::to_string(limits.least_quality) + " to " +
                                std::to_string(limits.most_quality));
  }
  // Zero means off and must skip the range test.
  if (settings.fit_dpi != 0 &&
      (settings.fit_dpi < limits.least_fit_dpi || settings.fit_dpi > limits.most_fit_dpi)) {
    throw std::invalid_argument("The resolution " + std::to_string(settings.fit_dpi) +
                                " pixels per inch is outside " +
                                std::to_string(limits.least_fit_dpi) + " to " +
                                std::to_string(limits.most_fit_dpi) + ", and is not 0 (off)");
  }
}

}  // namespace trelvo
