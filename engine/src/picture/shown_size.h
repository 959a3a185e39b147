// The size a picture is shown at in its document, and the longest side that showing it at a
// resolution asks for.
#ifndef TRELVO_ENGINE_SHOWN_SIZE_H_
#define TRELVO_ENGINE_SHOWN_SIZE_H_

namespace trelvo {

// In inches, of the whole picture: where a document shows only part of it, the size the whole
// would take at that scale.
struct ShownSize {
  double width = 0;
  double height = 0;
};

// The larger of two uses on each side, since one copy of the picture serves both.
ShownSize larger_use(ShownSize a, ShownSize b);

// The longest-side limit under which a width x height picture still has `dpi` pixels per inch on
// both sides where it is shown; 0 (no limit) when the picture has no more than that, so that it is
// never enlarged.
int shown_size_limit(int width, int height, ShownSize shown, int dpi);

// The smaller of two longest-side limits, where a limit not above 0 is none.
int tighter_limit(int a, int b);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_SHOWN_SIZE_H_
