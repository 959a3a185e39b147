// The images of a PDF re-encoded side by side and replaced one after another.
#ifndef TRELVO_ENGINE_IMAGE_PIPELINE_H_
#define TRELVO_ENGINE_IMAGE_PIPELINE_H_

#include <functional>
#include <string>
#include <vector>

#include "pdf/mupdf_call.h"
#include "trelvo/engine/settings.h"

namespace trelvo {

// Reads the images in the order of `xrefs` on this thread, which alone touches the document, hands
// their decoding and encoding to up to `threads` jobs, and replaces them in the same order as the
// jobs end; an image that cannot be replaced stays as it was and is said. Copies and log lines are
// the same whatever the number of threads.
void replace_images(MupdfContext& context, pdf_document* doc, const std::vector<int>& xrefs,
                    const CompressSettings& settings,
                    const std::function<void(const std::string&)>& say, int threads);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_IMAGE_PIPELINE_H_
