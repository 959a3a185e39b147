#include "pdf/route.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/bilevel_images.h"
#include "pdf/copy_check.h"
#include "pdf/copy_saving.h"
#include "pdf/document_io.h"
#include "pdf/font_subset.h"
#include "pdf/image_listing.h"
#include "pdf/image_pipeline.h"
#include "pdf/image_placements.h"
#include "pdf/inline_images.h"
#include "pdf/mupdf_call.h"
#include "pdf/palette_images.h"
#include "pdf/private_metadata.h"
#include "pdf/renders_ahead.h"
#include "pdf/unseen_data.h"

namespace trelvo {
namespace {

// What the images' streams hold as they now stand, new data included.
std::uint64_t image_stream_bytes(fz_context* ctx, pdf_document* doc,
                                 const std::vector<int>& xrefs) {
  std::uint64_t bytes = 0;
  for (const int xref : xrefs) {
    try {
      const BufferRef raw(ctx, mupdf_call(ctx, [&](fz_context* c) {
                            return pdf_load_raw_stream_number(c, doc, xref);
                          }));
      bytes +=
          mupdf_call(ctx, [&](fz_context* c) { return fz_buffer_storage(c, raw.get(), nullptr); });
    } catch (const MupdfError&) {
      // Left to count among the document's other parts.
    }
  }
  return bytes;
}

// The threads that render the input's pages for the check while the images are re-encoded: a
// third of the file's (on 15, the 24 pages of a PDF of camera photos take a third of the time its
// images do); none when the file has one thread, whose check renders its pages itself.
int render_threads(int threads) { return threads > 1 ? std::max(1, threads / 3) : 0; }

}  // namespace

void compress_pdf(const RouteRequest& request) {
  const ReadSource& input_file = request.input;
  const std::string& output_file = request.output;
  const LogCallback& log = request.log;
  const auto say = [&](const std::string& line) {
    if (log) log(line);
  };
  MupdfContext context;
  fz_context* const ctx = context.get();
  Input input = open_input(ctx, input_file, output_file);
  pdf_document* const doc = input.open.doc.get();
  InputRenders own_renders;
  InputRenders& renders = request.input_renders ? *request.input_renders : own_renders;
  RendersAhead ahead([&](fz_context* c) { return reference_document(c, input, input_file); },
                     render_threads(request.threads), renders);

  if (request.settings.deep) inline_images_to_objects(ctx, doc, say);
  const XrefPageMap map = build_xref_page_map(ctx, doc);
  if (!map.xrefs().empty()) {
    say("   Found " + std::to_string(map.xrefs().size()) + " image(s) in the PDF, optimizing...");
  }
  const int fit_dpi = request.settings.fit_dpi;
  const std::unordered_map<int, ShownSize> shown = fit_dpi > 0 && !map.xrefs().empty()
                                                       ? shown_image_sizes(ctx, doc)
                                                       : std::unordered_map<int, ShownSize>();
  std::vector<int> pictures = repack_bilevel_images(context, doc, map.xrefs(), say);
  if (request.settings.deep) {
    pictures = repack_palette_images(context, doc, pictures, request.settings, shown, say);
  }
  const ReplacedImages replaced = replace_images(context, doc, pictures, request.settings, shown,
                                                 say, request.threads, request.fitted);
  if (fit_dpi > 0 && !map.xrefs().empty()) {
    say("   Fitted " + std::to_string(replaced.fitted_to_shown) +
        " image(s) to the size they are shown at, " + std::to_string(fit_dpi) + " dpi");
  }
  if (request.settings.deep) {
    remove_unseen_data(ctx, doc, say);
    subset_fonts(context, doc, say);
  }
  if (request.settings.strip_private) {
    const bool removed = remove_private_metadata(ctx, doc, map.xrefs());
    if (request.held_private && (removed || replaced.held_private)) *request.held_private = true;
  }
  if (request.picture_bytes) *request.picture_bytes += image_stream_bytes(ctx, doc, map.xrefs());

  ahead.finish();
  save(context, doc, input, input_file, output_file, say, &renders, request.threads);
}

}  // namespace trelvo
