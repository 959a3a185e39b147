// A drawing of one page or picture of a file for a person to look at: what is asked for, and the
// pixels that come back (preview.h draws them).
#ifndef TRELVO_ENGINE_DRAWING_H_
#define TRELVO_ENGINE_DRAWING_H_

#include <cstddef>
#include <string>
#include <vector>

namespace trelvo {

// No side of a drawing is longer: its pixels then fit in one of the workers' frames.
inline constexpr int PREVIEW_MOST_SIDE = 4096;
// A PDF page is drawn at this resolution, unless its longer side would pass PREVIEW_MOST_SIDE.
inline constexpr int PREVIEW_PAGE_DPI = 150;

struct PreviewPixels {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;  // packed rows, three samples a pixel, sRGB
};

struct PreviewAsk {
  std::size_t index = 0;  // the page or picture, from 0
  // An Office package's picture by its part's name in place of its place in the order; another
  // package (a copy) may hold its pictures in another order of sizes.
  std::string part;
  // The size to draw at exactly, as another drawing of the same page was drawn; 0 x 0 for the
  // page's or picture's own size (a picture turned as its orientation says).
  int width = 0;
  int height = 0;
};

struct Preview {
  std::size_t count = 0;  // the pages or pictures the file shows
  std::string part;       // an Office package's picture drawn; empty for other kinds
  PreviewPixels pixels;
  // The longer side of a picture's own pixels when the drawing of it at its own size was made
  // smaller to fit PREVIEW_MOST_SIDE; 0 otherwise.
  int shrunk_from = 0;
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_DRAWING_H_
