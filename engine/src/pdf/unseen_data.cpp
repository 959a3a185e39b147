#include "pdf/unseen_data.h"

#include <cstddef>
#include <vector>

namespace trelvo {

namespace {

// Adds the stored bytes of the streams that `obj` holds or refers to, through any depth, each
// once; `counted` has an entry for every object number. Runs inside mupdf_call().
void add_stream_bytes(fz_context* c, pdf_document* doc, pdf_obj* obj, std::vector<char>& counted,
                      std::uint64_t& bytes) {
  if (pdf_is_indirect(c, obj)) {
    const int num = pdf_to_num(c, obj);
    if (num <= 0 || num >= static_cast<int>(counted.size()) || counted[num]) return;
    counted[num] = 1;
    if (pdf_obj_num_is_stream(c, doc, num)) {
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

}  // namespace

UnseenData remove_unseen_data(fz_context* ctx, pdf_document* doc) {
  const int count = mupdf_call(ctx, [&](fz_context* c) { return pdf_xref_len(c, doc); });
  std::vector<char> counted(static_cast<std::size_t>(count > 0 ? count : 0), 0);
  UnseenData removed;
  // Returns whether `key` was there and went.
  const auto remove = [&](fz_context* c, pdf_obj* dict, const char* key) {
    pdf_obj* value = pdf_dict_gets(c, dict, key);
    if (value == nullptr) return false;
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
        fz_always(c) { pdf_drop_obj(c, form); }
        fz_catch(c) { fz_rethrow(c); }
      });
    } catch (const MupdfError&) {
      // An object that cannot be read holds nothing to remove.
    }
  }
  return removed;
}

}  // namespace trelvo
