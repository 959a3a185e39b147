// A page of a PDF rendered small for the check of its copy, with where it draws pictures.
#ifndef TRELVO_ENGINE_PAGE_RENDER_H_
#define TRELVO_ENGINE_PAGE_RENDER_H_

#include <optional>
#include <string>
#include <vector>

#include "pdf/mupdf_call.h"

namespace trelvo {

// Where a page draws a picture, in render pixels. Pictures in Separation or DeviceN colours are
// excused from the comparison: MuPDF 1.21 draws some of them blank, and with overprint simulated
// (mutool draw's default) others in other colours, while the route's own check of each picture
// compares decoded pixels (tint by tint, where they stay in their spot colours).
struct PictureBox {
  fz_irect box;
  bool excused;
};

// One page rendered small, or why it was not.
struct PageRender {
  std::optional<std::string> problem;  // MuPDF's error, or its last complaint while drawing
  bool too_complex = false;
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;  // packed, three samples a pixel
  std::vector<PictureBox> pictures;
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PAGE_RENDER_H_
