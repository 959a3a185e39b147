// The copy of a picture that holds several: the pages of a TIFF and the top-level pictures of a
// HEIF file, each fitted and re-encoded, none left out.
#ifndef TRELVO_ENGINE_PICTURE_PAGES_H_
#define TRELVO_ENGINE_PICTURE_PAGES_H_

#include <string>

#include "picture/fitted_pictures.h"
#include "picture/picture.h"
#include "trelvo/engine/kinds.h"
#include "trelvo/engine/settings.h"

namespace trelvo {

// The bytes of the copy in `format` of `opened`, a picture opened with LaterPages::kCount, with
// every one of its pages fitted to settings.max_size (through `kept` when given, under the page's
// index). A TIFF copy holds the pages in their order, each by the TIFF rule with its own size,
// resolution and colour profile, except that a bilevel page (see is_bilevel) of up to 64 million
// pixels stays bilevel in CCITT G4 at its own pixel size; a HEIF copy holds them as top-level
// pictures, the primary one first. A copy in any other format, which holds one picture, is refused,
// as is the whole copy when one page fails.
std::string encode_pages(const Picture& opened, PictureFormat format,
                         const CompressSettings& settings, int threads, FittedPictures* kept);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PICTURE_PAGES_H_
