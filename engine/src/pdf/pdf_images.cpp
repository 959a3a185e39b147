#include "pdf/pdf_images.h"

#include <string>
#include <unordered_map>

#include "pdf/document_io.h"
#include "pdf/image_listing.h"
#include "pdf/image_pipeline.h"
#include "pdf/image_placements.h"
#include "pdf/mupdf_call.h"
#include "pdf/private_metadata.h"

namespace trelvo {

void compress_pdf_images(const RouteRequest& request) {
  const std::string& input_file = request.input;
  const std::string& output_file = request.output;
  const LogCallback& log = request.log;
  const auto say = [&](const std::string& line) {
    if (log) log(line);
  };
  MupdfContext context;
  fz_context* const ctx = context.get();
  Input input = open_input(ctx, input_file, output_file);
  pdf_document* const doc = input.open.doc.get();

  const XrefPageMap map = build_xref_page_map(ctx, doc);
  if (!map.xrefs().empty()) {
    say("   Found " + std::to_string(map.xrefs().size()) + " image(s) in the PDF, optimizing...");
  }
  const int fit_dpi = request.settings.fit_dpi;
  const std::unordered_map<int, ShownSize> shown = fit_dpi > 0 && !map.xrefs().empty()
                                                       ? shown_image_sizes(ctx, doc)
                                                       : std::unordered_map<int, ShownSize>();
  const std::size_t fitted =
      replace_images(context, doc, map.xrefs(), request.settings, shown, say, request.threads);
  if (fit_dpi > 0 && !map.xrefs().empty()) {
    say("   Fitted " + std::to_string(fitted) + " image(s) to the size they are shown at, " +
        std::to_string(fit_dpi) + " dpi");
  }
  if (request.settings.strip_private) remove_private_metadata(ctx, doc, map.xrefs());

  save(context, doc, input, input_file, output_file, say);
}

}  // namespace trelvo
