#include "pdf/copy_check.h"

#include <stdexcept>

#include "pdf/pdf_page_check.h"
#include "pdf/renders_ahead.h"

namespace trelvo {

OpenDocument reference_document(fz_context* ctx, const Input& input, const ReadSource& input_file) {
  try {
    return open_document(ctx, input_file);
  } catch (const std::runtime_error&) {
    // Read only through its rebuild.
  }
  if (!input.rebuilt) throw std::runtime_error("The original cannot be read again for the check");
  return open_document(ctx, input.rebuilt->temp_path());
}

void check_copy(MupdfContext& context, const std::string& copy, const Input& input,
                const ReadSource& input_file, int qpdf_copy_pages, const LogCallback& say,
                InputRenders* kept, int threads) {
  // MuPDF 1.21 compares a dictionary that keys its store (a shading's function, say) with the
  // keys of every document the store holds, and looks the second dictionary's object number up in
  // the first one's document (do_objcmp in pdf-object.c): a number past that document's last
  // object writes past the end of its cross-reference index, and the heap is corrupt. The copy
  // numbers its objects otherwise than the original, and writing renumbered the route's own
  // document, so each document of the check is read in a context, and so a store, of its own.
  MupdfContext copy_context = MupdfContext::sharing_budget_with(context);
  MupdfContext reference_context = MupdfContext::sharing_budget_with(context);
  const OpenDocument open = open_document(copy_context.get(), copy);
  const int expected = input.open.pages;
  for (const int pages : {open.pages, input.reference_pages >= 0 ? qpdf_copy_pages : expected}) {
    if (pages != expected) {
      throw std::runtime_error("The copy came out with " + std::to_string(pages) + " of " +
                               std::to_string(expected) + " pages, so it is not kept");
    }
  }
  InputRenders copy_renders;
  if (threads > 1) {
    RendersAhead([&](fz_context* c) { return open_document(c, copy); }, threads, copy_renders)
        .finish();
  }
  const OpenDocument reference = reference_document(reference_context.get(), input, input_file);
  check_pages(reference_context, reference.doc.get(), copy_context, open.doc.get(), say, kept,
              &copy_renders);
}

}  // namespace trelvo
