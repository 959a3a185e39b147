#include "picture/shown_size.h"

#include <algorithm>
#include <cmath>

#include "picture/picture.h"
#include "picture/picture_fitting.h"

namespace trelvo {

ShownSize larger_use(ShownSize a, ShownSize b) {
  return {std::max(a.width, b.width), std::max(a.height, b.height)};
}

int shown_size_limit(int width, int height, ShownSize shown, int dpi) {
  if (width <= 0 || height <= 0 || dpi <= 0 || !(shown.width > 0) || !(shown.height > 0)) return 0;
  // A thousandth of a pixel is rounding in the document's units, not a pixel asked for.
  const double needed_width = std::ceil(shown.width * dpi - 1e-3);
  const double needed_height = std::ceil(shown.height * dpi - 1e-3);
  if (needed_width >= width || needed_height >= height) return 0;
  const int longest = std::max(width, height);
  const double scale = std::max(needed_width / width, needed_height / height);
  // fit_size() truncates the shorter side, which may leave it a pixel short: the limit grows
  // until both sides hold what is asked.
  for (int limit = static_cast<int>(std::ceil(longest * scale)); limit < longest; ++limit) {
    const FitSize fitted = fit_size(width, height, limit);
    if (fitted.width >= needed_width && fitted.height >= needed_height) return limit;
  }
  return 0;
}

int tighter_limit(int a, int b) {
  if (a <= 0) return std::max(b, 0);
  if (b <= 0) return a;
  return std::min(a, b);
}

}  // namespace trelvo
