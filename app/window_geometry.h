// Where the main window opens: at least 780 pixels wide, exactly as tall as its content asks,
// centred across the screen and 20 pixels above the middle, never left of the screen's edge
// nor closer than 20 pixels to its top.
#ifndef TRELVO_APP_WINDOW_GEOMETRY_H_
#define TRELVO_APP_WINDOW_GEOMETRY_H_

namespace trelvo {

inline constexpr int MIN_OPENING_WIDTH = 780;

struct WindowGeometry {
  int width;
  int height;
  int x;
  int y;
  bool operator==(const WindowGeometry&) const = default;
};

// `req_w` x `req_h` is the size the laid-out content asks for, `screen_w` x `screen_h` the screen.
WindowGeometry opening_geometry(int req_w, int req_h, int screen_w, int screen_h);

}  // namespace trelvo

#endif  // TRELVO_APP_WINDOW_GEOMETRY_H_
