/*
 * Strips a PDF's personal metadata in the open document, in three passes: the information
 * dictionary, the document's XMP stream, then the private entries of images and pages. Nothing is
 * written to disk here, so it has to run before the save. Each pass reports whether it removed
 * something, and the reports are combined into the result. Only a failure in the XMP pass is
 * absorbed; errors in the others reach the caller.
 */
#include "pdf/private_metadata.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "xml_fields.h"

namespace trelvo {

namespace {

// Runs inside mupdf_call(). Returns whether anything went.
bool keep_only_impersonal_info(fz_context* c, pdf_obj* info) {
  // A document without an information dictionary gives null here, which counts as nothing removed.
  if (!pdf_is_dict(c, info)) return false;
  bool removed = false;
  // This lists what stays, so Author, Creator, Producer and any custom key go without being named.
  static constexpr std::string_view KEPT[] = {"Title",        "Subject", "Keywords",
                                              "CreationDate", "ModDate", "Trapped"};
  // Walked from the end because a deletion moves another entry into the freed place; going
  // backwards, that entry has already been checked.
  for (int i = pdf_dict_len(c, info) - 1; i >= 0; --i) {
    pdf_obj* key = pdf_dict_get_key(c, info, i);
    if (std::find(std::begin(KEPT), std::end(KEPT), pdf_to_name(c, key)) == std::end(KEPT)) {
      pdf_dict_del(c, info, key);
      removed = true;
    }
  }
  return removed;
}

// Returns whether anything went.
bool edit_document_xmp(fz_context* ctx, pdf_document* doc) {
  PdfObjRef metadata(ctx, mupdf_call(ctx, [&](fz_context* c) {
                       pdf_obj* found =
                           pdf_dict_get(c, pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root)),
                                        PDF_NAME(Metadata));
                       // The lookup only borrows the object, so a reference is kept for PdfObjRef
                       // to drop. Anything but a stream becomes null and ends the edit.
                       return pdf_is_stream(c, found) ? pdf_keep_obj(c, found) : nullptr;
                     }));
  if (!metadata) return false;
  BufferRef stored(
      ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_load_stream(c, metadata.get()); }));
  const std::string_view text = buffer_bytes(ctx, stored.get());
  const std::string edited = without_xml_fields(
      text, {"creator", "CreatorTool", "Producer", "History", "Author", "lastModifiedBy", "Company",
             "Manager", "DerivedFrom", "Ingredients"});
  BufferRef data(ctx, mupdf_call(ctx, [&](fz_context* c) {
                   return fz_new_buffer_from_copied_data(
                       c, reinterpret_cast<const unsigned char*>(edited.data()), edited.size());
                 }));
  mupdf_call(ctx, [&](fz_context* c) {
    // The final 0 says the new bytes are not compressed, so the dictionary must name no filter
    // either, or a reader would try to decode plain text.
    pdf_update_stream(c, doc, metadata.get(), data.get(), 0);
    pdf_dict_del(c, metadata.get(), PDF_NAME(Filter));
    pdf_dict_del(c, metadata.get(), PDF_NAME(DecodeParms));
  });
  return edited != text;
}

}  // namespace

bool remove_private_metadata(fz_context* ctx, pdf_document* doc, const std::vector<int>& images) {
  bool removed = mupdf_call(ctx, [&](fz_context* c) {
    return keep_only_impersonal_info(c, pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Info)));
  });
  try {
    // The call stands left of ||, as in the return below, so that it runs even when an earlier
    // pass has already removed something.
    removed = edit_document_xmp(ctx, doc) || removed;
  } catch (const std::runtime_error&) {
    // XMP that cannot be read or edited as text goes whole: its title is in the information too.
    mupdf_call(ctx, [&](fz_context* c) {
      pdf_dict_del(c, pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root)), PDF_NAME(Metadata));
    });
    removed = true;
  }
  return mupdf_call(ctx,
                    [&](fz_context* c) {
                      bool found = false;
                      const auto remove = [&](pdf_obj* dict, const char* key) {
                        if (pdf_dict_gets(c, dict, key) == nullptr) return;
                        pdf_dict_dels(c, dict, key);
                        found = true;
                      };
                      for (const int num : images) {
                        // The loaded object is the document's own, so edits to it reach the save;
                        // the reference taken here is dropped after them.
                        pdf_obj* image = pdf_load_object(c, doc, num);
                        remove(image, "Metadata");
                        remove(image, "PieceInfo");
                        pdf_drop_obj(c, image);
                      }
                      const int pages = pdf_count_pages(c, doc);
                      for (int i = 0; i < pages; ++i)
                        remove(pdf_lookup_page_obj(c, doc, i), "PieceInfo");
                      return found;
                    }) ||
         removed;
}

}  // namespace trelvo
