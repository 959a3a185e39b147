#include "app/window_geometry.h"

#include <algorithm>

namespace trelvo {

WindowGeometry opening_geometry(int req_w, int req_h, int screen_w, int screen_h) {
  const int width = std::max(MIN_OPENING_WIDTH, req_w);
  const int height = req_h;
  // Halving rounds towards zero, not down; that differs only for negative values, which the
  // clamps replace anyway.
  const int x = std::max(0, (screen_w - width) / 2);
  const int y = std::max(20, (screen_h - height) / 2 - 20);
  return {width, height, x, y};
}

}  // namespace trelvo
