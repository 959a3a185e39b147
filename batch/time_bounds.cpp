#include "batch/time_bounds.h"

#include <cmath>

#include "trelvo/engine/kinds.h"
#include "trelvo/engine/paths.h"

namespace trelvo {
namespace {

// One word-processor conversion may take this long before the engine ends it as hung (the
// converter's bound in engine/src/word/libreoffice_automation.cpp).
constexpr double WORD_CONVERSION_SECONDS = 45.0;
constexpr double WORD_CONVERSION_SECONDS_PER_MIB = 1.0;
// A legacy Word file is converted five times: to a package, back, back again to judge the copy,
// and the input and the copy each to PDF to count their pages.
constexpr double WORD_CONVERSIONS = 5.0;

int seconds_of(double base, double per_mib, double mib) {
  return static_cast<int>(std::ceil(base + per_mib * mib));
}

}  // namespace

TimeBounds time_bounds_for(const std::string& path, std::uint64_t size,
                           const BatchOptions& options) {
  const double mib = static_cast<double>(size) / (1024.0 * 1024.0);
  double total_base = options.total_limit_seconds;
  double total_per_mib = options.total_limit_seconds_per_mib;
  const FileKind* kind = kind_of_path(path);
  if (kind != nullptr && kind->route == Route::kWord) {
    total_base += WORD_CONVERSIONS * WORD_CONVERSION_SECONDS;
    total_per_mib += WORD_CONVERSIONS * WORD_CONVERSION_SECONDS_PER_MIB;
  }
  return {seconds_of(options.silence_limit_seconds, options.silence_limit_seconds_per_mib, mib),
          seconds_of(total_base, total_per_mib, mib)};
}

}  // namespace trelvo
