// The images of a PDF re-encoded side by side and replaced one after another.
#ifndef TRELVO_ENGINE_IMAGE_PIPELINE_H_
#define TRELVO_ENGINE_IMAGE_PIPELINE_H_

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/mupdf_call.h"
#include "picture/fitted_pictures.h"
#include "picture/shown_size.h"
#include "trelvo/engine/result.h"
#include "trelvo/engine/settings.h"

namespace trelvo {

// What replacing a document's images found.
struct ReplacedImages {
  // The replaced images that fitting to the shown size made smaller than the size limit alone.
  std::size_t fitted_to_shown = 0;
  // With never_larger and strip_private: the stored data of an image held a picture file's
  // private metadata, or may have.
  bool held_private = false;
};

// Reads the images in the order of `xrefs` on this thread, which alone touches the document, hands
// their decoding and encoding to up to `threads` jobs, and replaces them in the same order as the
// jobs end; an image that cannot be replaced stays as it was and is said, as is one whose new data
// are not smaller than its stored data when `settings.never_larger` is on or they are deflated
// tints. With
// `settings.strip_private` too, stored JPEG data are weighed and kept without their private
// segments, and an image whose stored data hold metadata that cannot be removed so is replaced.
// Copies and log lines are the same whatever the number of threads. An image in `shown` is also
// fitted to its shown size at settings.fit_dpi. With `fitted`, stored JPEGs that the picture
// functions decode take their fitted pixels from there under their object numbers, so that a later
// pass over the same document decodes again only what an earlier one did not keep.
ReplacedImages replace_images(MupdfContext& context, pdf_document* doc,
                              const std::vector<int>& xrefs, const CompressSettings& settings,
                              const std::unordered_map<int, ShownSize>& shown,
                              const LogCallback& say, int threads, FittedPictures* fitted);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_IMAGE_PIPELINE_H_
