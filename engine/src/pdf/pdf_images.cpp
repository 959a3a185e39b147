/*
 * Re-encodes the images of one PDF in place and saves the result. The open document is changed by
 * the image pipeline and then written by save, so the map of image objects must be built first and
 * the save must come last.
 */
#include "pdf/pdf_images.h"

#include <string>

#include "pdf/document_io.h"
#include "pdf/image_listing.h"
#include "pdf/image_pipeline.h"
#include "pdf/mupdf_call.h"

namespace trelvo {

void compress_pdf_images(const RouteRequest& request) {
  const std::string& input_file = request.input;
  const std::string& output_file = request.output;
  const LogCallback& log = request.log;
  const auto say = [&](const std::string& line) {
    if (log) log(line);
  };
  // Declared before the input, so it is destroyed after it: the document is dropped through this
  // context.
  MupdfContext context;
  fz_context* const ctx = context.get();
  Input input = open_input(ctx, input_file, output_file);
  pdf_document* const doc = input.open.doc.get();

  const XrefPageMap map = build_xref_page_map(ctx, doc);
  if (!map.xrefs().empty()) {
    say("   Found " + std::to_string(map.xrefs().size()) + " image(s) in the PDF, optimizing...");
  }
  const std::uint64_t pictures =
      replace_images(context, doc, map.xrefs(), request.settings, say, request.threads);
  // Added rather than assigned, so one counter can run over several requests.
  if (request.picture_bytes) *request.picture_bytes += pictures;

  save(context, doc, input, input_file, output_file, say);
}

}  // namespace trelvo
