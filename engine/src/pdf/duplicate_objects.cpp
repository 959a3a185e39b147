#include "pdf/duplicate_objects.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trelvo {

namespace {

// Each pass merges what the previous one made equal; nesting deeper than this stays as it is.
constexpr int MAX_PASSES = 8;

// An object's value as text, a stream's dictionary without /Length, whose reference may differ.
// Runs inside mupdf_call(); the text is the caller's to free with fz_free.
char* value_text(fz_context* c, pdf_obj* obj, bool stream, std::size_t* length) {
  if (!stream) return pdf_sprint_obj(c, nullptr, 0, length, obj, 1, 1);
  pdf_obj* dict = pdf_copy_dict(c, obj);
  char* text = nullptr;
  fz_try(c) {
    pdf_dict_del(c, dict, PDF_NAME(Length));
    text = pdf_sprint_obj(c, nullptr, 0, length, dict, 1, 1);
  }
  fz_always(c) { pdf_drop_obj(c, dict); }
  fz_catch(c) { fz_rethrow(c); }
  return text;
}

// Objects whose identity means something beside their value, which stay apart however alike: page
// tree nodes, annotations and form fields (each belongs to one page or one field name),
// structure elements and optional content groups. Runs inside mupdf_call().
bool has_identity(fz_context* c, pdf_obj* obj) {
  pdf_obj* type = pdf_dict_get(c, obj, PDF_NAME(Type));
  for (pdf_obj* own : {PDF_NAME(Page), PDF_NAME(Pages), PDF_NAME(Annot), PDF_NAME(OCG)}) {
    if (pdf_name_eq(c, type, own)) return true;
  }
  if (pdf_is_name(c, type) && std::string_view(pdf_to_name(c, type)) == "StructElem") return true;
  return pdf_dict_get(c, obj, PDF_NAME(FT)) != nullptr ||
         (pdf_dict_get(c, obj, PDF_NAME(Rect)) != nullptr &&
          pdf_dict_get(c, obj, PDF_NAME(Subtype)) != nullptr);
}

// What an object is compared by: its value as text and, for a stream, a hash of its stored
// bytes, which stay the same from pass to pass.
struct Contents {
  std::string text;
  bool stream = false;
  std::size_t data_hash = 0;
};

BufferRef stored_bytes(fz_context* ctx, pdf_document* doc, int num) {
  return BufferRef(
      ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_load_raw_stream_number(c, doc, num); }));
}

// Nothing for a free or missing object and for one with an identity of its own. A stream's
// bytes are hashed once, into `data_hashes`.
std::optional<Contents> contents_of(fz_context* ctx, pdf_document* doc, int num,
                                    std::vector<std::optional<std::size_t>>& data_hashes) {
  struct Read {
    char* text;
    std::size_t length;
    bool stream;
  };
  const Read read = mupdf_call(ctx, [&](fz_context* c) {
    Read r{nullptr, 0, false};
    pdf_obj* obj = pdf_load_object(c, doc, num);
    fz_try(c) {
      if (!pdf_is_null(c, obj) && !has_identity(c, obj)) {
        r.stream = pdf_obj_num_is_stream(c, doc, num);
        r.text = value_text(c, obj, r.stream, &r.length);
      }
    }
    fz_always(c) { pdf_drop_obj(c, obj); }
    fz_catch(c) { fz_rethrow(c); }
    return r;
  });
  if (read.text == nullptr) return std::nullopt;
  Contents contents;
  contents.text.assign(read.text, read.length);
  mupdf_call(ctx, [&](fz_context* c) { fz_free(c, read.text); });
  contents.stream = read.stream;
  if (read.stream) {
    std::optional<std::size_t>& hash = data_hashes[num];
    if (!hash) {
      const BufferRef data = stored_bytes(ctx, doc, num);
      hash = std::hash<std::string_view>()(buffer_bytes(ctx, data.get()));
    }
    contents.data_hash = *hash;
  }
  return contents;
}

std::size_t hash_of(const Contents& contents) {
  const std::size_t hash = std::hash<std::string_view>()(contents.text);
  return hash ^ (contents.data_hash + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2));
}

bool same(fz_context* ctx, pdf_document* doc, int a, const Contents& a_contents, int b,
          const Contents& b_contents) {
  if (a_contents.text != b_contents.text || a_contents.stream != b_contents.stream ||
      a_contents.data_hash != b_contents.data_hash) {
    return false;
  }
  if (!a_contents.stream) return true;
  const BufferRef a_data = stored_bytes(ctx, doc, a);
  const BufferRef b_data = stored_bytes(ctx, doc, b);
  return buffer_bytes(ctx, a_data.get()) == buffer_bytes(ctx, b_data.get());
}

// Points the references inside `obj` that `target` names elsewhere at their target; direct
// dictionaries and arrays are walked, indirect ones are objects of their own. Runs inside
// mupdf_call().
void redirect(fz_context* c, pdf_document* doc, pdf_obj* obj, const std::vector<int>& target) {
  const auto moved = [&](pdf_obj* value) {
    if (!pdf_is_indirect(c, value)) return 0;
    const int num = pdf_to_num(c, value);
    return num > 0 && num < static_cast<int>(target.size()) ? target[num] : 0;
  };
  if (pdf_is_dict(c, obj)) {
    for (int i = 0; i < pdf_dict_len(c, obj); ++i) {
      pdf_obj* value = pdf_dict_get_val(c, obj, i);
      if (const int to = moved(value)) {
        pdf_dict_put_drop(c, obj, pdf_dict_get_key(c, obj, i), pdf_new_indirect(c, doc, to, 0));
      } else if (!pdf_is_indirect(c, value)) {
        redirect(c, doc, value, target);
      }
    }
  } else if (pdf_is_array(c, obj)) {
    for (int i = 0; i < pdf_array_len(c, obj); ++i) {
      pdf_obj* value = pdf_array_get(c, obj, i);
      if (const int to = moved(value)) {
        pdf_array_put_drop(c, obj, i, pdf_new_indirect(c, doc, to, 0));
      } else if (!pdf_is_indirect(c, value)) {
        redirect(c, doc, value, target);
      }
    }
  }
}

}  // namespace

int merge_duplicate_objects(fz_context* ctx, pdf_document* doc) {
  const int count = mupdf_call(ctx, [&](fz_context* c) { return pdf_xref_len(c, doc); });
  // The object each merged one now stands for; 0 for the others.
  std::vector<int> target(static_cast<std::size_t>(count > 0 ? count : 0), 0);
  std::vector<std::optional<std::size_t>> data_hashes(target.size());
  int merged = 0;
  for (int pass = 0; pass < MAX_PASSES; ++pass) {
    std::unordered_map<std::size_t, std::vector<int>> seen;
    int found = 0;
    for (int num = 1; num < count; ++num) {
      if (target[num] != 0) continue;
      std::optional<Contents> contents;
      try {
        contents = contents_of(ctx, doc, num, data_hashes);
      } catch (const MupdfError&) {
        // An object that cannot be read stays as it is.
      }
      if (!contents) continue;
      std::vector<int>& candidates = seen[hash_of(*contents)];
      for (const int earlier : candidates) {
        try {
          const std::optional<Contents> other = contents_of(ctx, doc, earlier, data_hashes);
          if (other && same(ctx, doc, num, *contents, earlier, *other)) {
            target[num] = earlier;
            ++found;
            break;
          }
        } catch (const MupdfError&) {
          // Not merged with an object that cannot be read again.
        }
      }
      if (target[num] == 0) candidates.push_back(num);
    }
    if (found == 0) break;
    merged += found;
    for (int num = 1; num < count; ++num) {
      if (target[num] != 0) continue;
      try {
        mupdf_call(ctx, [&](fz_context* c) {
          pdf_obj* obj = pdf_load_object(c, doc, num);
          fz_try(c) { redirect(c, doc, obj, target); }
          fz_always(c) { pdf_drop_obj(c, obj); }
          fz_catch(c) { fz_rethrow(c); }
        });
      } catch (const MupdfError&) {
        // Nothing to point elsewhere in an object that cannot be read.
      }
    }
    mupdf_call(ctx, [&](fz_context* c) { redirect(c, doc, pdf_trailer(c, doc), target); });
  }
  return merged;
}

}  // namespace trelvo
