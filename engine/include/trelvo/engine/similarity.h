// How alike a copy's drawing looks to its original's, as a score a person can read.
#ifndef TRELVO_ENGINE_SIMILARITY_H_
#define TRELVO_ENGINE_SIMILARITY_H_

#include "trelvo/engine/drawing.h"

namespace trelvo {

// The mean structural similarity (SSIM, Wang, Bovik, Sheikh and Simoncelli, 2004) of the two
// drawings' luma (BT.601): both first averaged over blocks of max(1, round(shorter side / 256))
// pixels a side, as its authors scale large pictures down, then an 11 x 11 Gaussian window of
// sigma 1.5 at every place where it fits whole, K1 = 0.01, K2 = 0.03. 1 for the same pixels; a
// re-encoded photo that looks the same scores above 0.98. Drawings smaller than the window are
// taken as one window. Throws std::invalid_argument when their sizes differ or one is empty.
double structural_similarity(const PreviewPixels& a, const PreviewPixels& b);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_SIMILARITY_H_
