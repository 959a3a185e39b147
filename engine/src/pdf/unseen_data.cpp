/*
 * Deletes thumbnails and private editing data from an open document and adds up what they
 * occupied. remove_unseen_data goes over the pages first, then over the object numbers for forms,
 * and last edits the XMP text. One table of seen object numbers serves the whole call, so a stream
 * that several pages share adds its size once. An unreadable object in the forms pass is skipped,
 * while an error on a page is not caught here.
 */
#include "pdf/unseen_data.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/size_text.h"
#include "xml_fields.h"

namespace trelvo {

namespace {

// Adds the stored bytes of the streams that `obj` holds or refers to, through any depth, each
// once; `counted` has an entry for every object number. Runs inside mupdf_call().
void add_stream_bytes(fz_context* c, pdf_document* doc, pdf_obj* obj, std::vector<char>& counted,
                      std::uint64_t& bytes) {
  if (pdf_is_indirect(c, obj)) {
    const int num = pdf_to_num(c, obj);
    // Marking the number before going deeper is what ends the recursion when objects refer back to
    // each other; the range test keeps a bad reference from indexing outside the table.
    if (num <= 0 || num >= static_cast<int>(counted.size()) || counted[num]) return;
    counted[num] = 1;
    if (pdf_obj_num_is_stream(c, doc, num)) {
      // Length in the stream's dictionary is the size as stored, after any compression, not the
      // decoded size.
      bytes += static_cast<std::uint64_t>(pdf_dict_get_int(c, obj, PDF_NAME(Length)));
    }
  }
  if (pdf_is_dict(c, obj)) {
    for (int i = 0; i < pdf_dict_len(c, obj); ++i) {
      add_stream_bytes(c, doc, pdf_dict_get_val(c, obj, i), counted, bytes);
    }
  } else if (pdf_is_array(c, obj)) {
    for (int i = 0; i < pdf_array_len(c, obj); ++i) {
      add_stream_bytes(c, doc, pdf_array_get(c, obj, i), counted, bytes);
    }
  }
}

// Takes the thumbnails out of the document's XMP, whose other properties stay; returns the bytes
// of text that went.
std::uint64_t remove_xmp_thumbnails(fz_context* ctx, pdf_document* doc) {
  // pdf_dict_get returns a borrowed object, so an extra reference is taken for `metadata` to own;
  // a document without a metadata stream gives null.
  PdfObjRef metadata(ctx, mupdf_call(ctx, [&](fz_context* c) {
                       pdf_obj* found =
                           pdf_dict_get(c, pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root)),
                                        PDF_NAME(Metadata));
                       return pdf_is_stream(c, found) ? pdf_keep_obj(c, found) : nullptr;
                     }));
  if (!metadata) return 0;
  const BufferRef stored(
      ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_load_stream(c, metadata.get()); }));
  const std::string_view text = buffer_bytes(ctx, stored.get());
  std::string edited;
  try {
    edited = without_xml_fields(text, {"Thumbnails"});
  } catch (const std::runtime_error&) {
    return 0;  // XMP that cannot be read as text stays as it is
  }
  if (edited.size() == text.size()) return 0;
  const BufferRef data(ctx, mupdf_call(ctx, [&](fz_context* c) {
                         return fz_new_buffer_from_copied_data(
                             c, reinterpret_cast<const unsigned char*>(edited.data()),
                             edited.size());
                       }));
  mupdf_call(ctx, [&](fz_context* c) {
    // The edited text goes in uncompressed (the last argument is 0), so the dictionary must not
    // name a filter any more, or readers would try to decode plain text.
    pdf_update_stream(c, doc, metadata.get(), data.get(), 0);
    pdf_dict_del(c, metadata.get(), PDF_NAME(Filter));
    pdf_dict_del(c, metadata.get(), PDF_NAME(DecodeParms));
  });
  // This counts decoded text, unlike UnseenData::bytes: XMP of 5000 bytes cut to 1200 reports
  // 3800, however small the stream was stored.
  return text.size() - edited.size();
}

}  // namespace

UnseenData remove_unseen_data(fz_context* ctx, pdf_document* doc, const LogCallback& say) {
  const int count = mupdf_call(ctx, [&](fz_context* c) { return pdf_xref_len(c, doc); });
  std::vector<char> counted(static_cast<std::size_t>(count > 0 ? count : 0), 0);
  UnseenData removed;
  // Returns whether `key` was there and went.
  const auto remove = [&](fz_context* c, pdf_obj* dict, const char* key) {
    pdf_obj* value = pdf_dict_gets(c, dict, key);
    if (value == nullptr) return false;
    // Counting comes before the deletion, which may free `value`.
    add_stream_bytes(c, doc, value, counted, removed.bytes);
    pdf_dict_dels(c, dict, key);
    return true;
  };
  const PageTreeHold tree(ctx, doc);
  const int pages = mupdf_call(ctx, [&](fz_context* c) { return pdf_count_pages(c, doc); });
  for (int i = 0; i < pages; ++i) {
    mupdf_call(ctx, [&](fz_context* c) {
      pdf_obj* page = pdf_lookup_page_obj(c, doc, i);
      if (remove(c, page, "Thumb")) ++removed.thumbnails;
      if (remove(c, page, "PieceInfo")) ++removed.private_data;
    });
  }
  for (int num = 1; num < count; ++num) {
    try {
      mupdf_call(ctx, [&](fz_context* c) {
        if (!pdf_obj_num_is_stream(c, doc, num)) return;
        pdf_obj* form = pdf_load_object(c, doc, num);
        fz_try(c) {
          if (pdf_name_eq(c, pdf_dict_get(c, form, PDF_NAME(Subtype)), PDF_NAME(Form)) &&
              remove(c, form, "PieceInfo")) {
            ++removed.private_data;
          }
        }
        // pdf_load_object gives a reference that must be dropped with or without an error; the
        // rethrow then hands the error on to mupdf_call.
        fz_always(c) { pdf_drop_obj(c, form); }
        fz_catch(c) { fz_rethrow(c); }
      });
    } catch (const MupdfError&) {
      // An object that cannot be read holds nothing to remove.
    }
  }
  removed.xmp_thumbnail_bytes = remove_xmp_thumbnails(ctx, doc);
  // The counts are tested, not only the bytes: private data that holds no stream adds 0 bytes and
  // is still reported.
  if (removed.thumbnails + removed.private_data > 0 || removed.xmp_thumbnail_bytes > 0) {
    say("   Removed " + format_size(removed.bytes + removed.xmp_thumbnail_bytes) +
        " that no viewer shows: " + std::to_string(removed.thumbnails) +
        " page thumbnail(s), private editing data of " + std::to_string(removed.private_data) +
        " page(s) and form(s)" +
        (removed.xmp_thumbnail_bytes > 0 ? ", the thumbnail of the document's XMP" : ""));
  }
  return removed;
}

}  // namespace trelvo
