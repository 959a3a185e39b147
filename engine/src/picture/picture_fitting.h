// Fitting a picture to the size limit, and its conversion to RGB or to 8-bit colour.
#ifndef TRELVO_ENGINE_PICTURE_FITTING_H_
#define TRELVO_ENGINE_PICTURE_FITTING_H_

#include <vips/vips8>

#include "picture/picture.h"

namespace trelvo {

struct FitSize {
  int width;
  int height;
  bool operator==(const FitSize&) const = default;
};

// The size that fitting to `max_size` gives; the same size when nothing is to be done.
// The quotient max_size / longer side is taken first, so 1432 x 1074 at 1280 gives 1280 x 959.
FitSize fit_size(int width, int height, int max_size);

// Fits the picture to the size limit with a Lanczos resample to exactly fit_size(); returns the
// picture itself when it already fits. A side of 0 fails.
Picture resize_if_needed(const Picture& picture, int max_size);

// Samples of any number of bands resampled as resize_if_needed resamples a picture's, each band
// on its own, to exactly `target`, in the format they came in (integer samples clipped to it).
vips::VImage resampled_samples(vips::VImage image, FitSize target);

// Expands a palette, repeats grey and drops alpha without compositing. Grey that a grey colour
// profile describes, and CMYK, are converted to sRGB through their own profile (CMYK without one
// through libvips' generic press profile), and the result carries no profile.
Picture to_rgb(const Picture& picture);

// The pixels for an encoder without CMYK or 16-bit samples: CMYK goes to sRGB, 16-bit grey to
// 8 bits; the rest as they are.
vips::VImage in_eight_bit_colour(const Picture& picture);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PICTURE_FITTING_H_
