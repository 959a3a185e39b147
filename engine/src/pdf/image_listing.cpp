#include "pdf/image_listing.h"

#include <unordered_set>
#include <vector>

namespace trelvo {

namespace {

struct XObjectEntry {
  int num;             // 0 for a direct object, which cannot be an image stream
  bool image;          // an image XObject that is a picture, not a stencil mask
  pdf_obj* resources;  // the resources of a form XObject (or pattern, group, appearance), or null
};

// Lists the image XObjects that `resources` names, in dictionary order; a form XObject's images
// are listed at the place where the form is named, and those of the tiling patterns and soft
// masks' groups it names after the forms. Each of these is walked once per document: the images
// of one met on an earlier page are already in the map, and a loop of forms ends.
// Stencil masks are one bit of paint per pixel, which a JPEG cannot carry: they are not listed,
// so the count the route logs is the count it works on.
void list_images(fz_context* ctx, pdf_obj* resources, XrefPageMap& map,
                 std::unordered_set<int>& forms_seen) {
  struct Level {
    pdf_obj* xobjects;
    int count;
    int next;
  };
  std::vector<Level> levels;
  // The resources of the tiling patterns and soft masks' groups met, listed after the forms.
  std::vector<pdf_obj*> drawn_apart;
  const auto enter = [&](pdf_obj* res) {
    const Level level = mupdf_call(ctx, [&](fz_context* c) {
      pdf_obj* xobjects = pdf_dict_get(c, res, PDF_NAME(XObject));
      return Level{xobjects, pdf_dict_len(c, xobjects), 0};
    });
    if (level.count > 0) levels.push_back(level);
    for (pdf_obj* const kind : {PDF_NAME(Pattern), PDF_NAME(ExtGState)}) {
      pdf_obj* const named =
          mupdf_call(ctx, [&](fz_context* c) { return pdf_dict_get(c, res, kind); });
      const int count = mupdf_call(ctx, [&](fz_context* c) { return pdf_dict_len(c, named); });
      for (int i = 0; i < count; ++i) {
        const XObjectEntry entry = mupdf_call(ctx, [&](fz_context* c) {
          pdf_obj* value = pdf_dict_get_val(c, named, i);
          const bool state = kind == PDF_NAME(ExtGState);
          pdf_obj* stream =
              state ? pdf_dict_get(c, pdf_dict_get(c, value, PDF_NAME(SMask)), PDF_NAME(G)) : value;
          const bool drawn = pdf_is_stream(c, stream) &&
                             (state || pdf_dict_get_int(c, stream, PDF_NAME(PatternType)) == 1);
          return XObjectEntry{drawn ? pdf_to_num(c, stream) : 0, false,
                              pdf_dict_get(c, stream, PDF_NAME(Resources))};
        });
        if (entry.num > 0 && entry.resources != nullptr && forms_seen.insert(entry.num).second) {
          drawn_apart.push_back(entry.resources);
        }
      }
    }
  };
  enter(resources);
  while (!levels.empty() || !drawn_apart.empty()) {
    if (levels.empty()) {
      pdf_obj* const next = drawn_apart.front();
      drawn_apart.erase(drawn_apart.begin());
      enter(next);
      continue;
    }
    Level& level = levels.back();
    if (level.next == level.count) {
      levels.pop_back();
      continue;
    }
    pdf_obj* const xobjects = level.xobjects;
    const int index = level.next++;
    const XObjectEntry entry = mupdf_call(ctx, [&](fz_context* c) {
      pdf_obj* xobject = pdf_dict_get_val(c, xobjects, index);
      pdf_obj* subtype = pdf_dict_get(c, xobject, PDF_NAME(Subtype));
      const bool form = pdf_name_eq(c, subtype, PDF_NAME(Form));
      const bool picture = pdf_name_eq(c, subtype, PDF_NAME(Image)) &&
                           !pdf_dict_get_bool(c, xobject, PDF_NAME(ImageMask));
      return XObjectEntry{pdf_to_num(c, xobject), picture,
                          form ? pdf_dict_get(c, xobject, PDF_NAME(Resources)) : nullptr};
    });
    if (entry.num <= 0) continue;
    if (entry.image) {
      map.add(entry.num);
    } else if (entry.resources != nullptr && forms_seen.insert(entry.num).second) {
      enter(entry.resources);
    }
  }
}

// The resources of the appearance streams of page `index`'s annotations, in every state, each
// stream once per document.
std::vector<pdf_obj*> appearance_resources(fz_context* ctx, pdf_document* doc, int index,
                                           std::unordered_set<int>& seen) {
  std::vector<pdf_obj*> found;
  pdf_obj* const annots = mupdf_call(ctx, [&](fz_context* c) {
    return pdf_dict_get(c, pdf_lookup_page_obj(c, doc, index), PDF_NAME(Annots));
  });
  const int count = mupdf_call(ctx, [&](fz_context* c) { return pdf_array_len(c, annots); });
  for (int i = 0; i < count; ++i) {
    for (pdf_obj* const key : {PDF_NAME(N), PDF_NAME(R), PDF_NAME(D)}) {
      pdf_obj* const entry = mupdf_call(ctx, [&](fz_context* c) {
        return pdf_dict_get(c, pdf_dict_get(c, pdf_array_get(c, annots, i), PDF_NAME(AP)), key);
      });
      const bool one = mupdf_call(ctx, [&](fz_context* c) { return pdf_is_stream(c, entry); });
      const int states =
          one ? 1 : mupdf_call(ctx, [&](fz_context* c) { return pdf_dict_len(c, entry); });
      for (int state = 0; state < states; ++state) {
        const XObjectEntry stream = mupdf_call(ctx, [&](fz_context* c) {
          pdf_obj* value = one ? entry : pdf_dict_get_val(c, entry, state);
          return XObjectEntry{pdf_is_stream(c, value) ? pdf_to_num(c, value) : 0, false,
                              pdf_dict_get(c, value, PDF_NAME(Resources))};
        });
        if (stream.num > 0 && stream.resources != nullptr && seen.insert(stream.num).second) {
          found.push_back(stream.resources);
        }
      }
    }
  }
  return found;
}

}  // namespace

XrefPageMap build_xref_page_map(fz_context* ctx, pdf_document* doc) {
  XrefPageMap map;
  std::unordered_set<int> forms_seen;
  const PageTreeHold tree(ctx, doc);
  const int pages = mupdf_call(ctx, [&](fz_context* c) { return pdf_count_pages(c, doc); });
  for (int i = 0; i < pages; ++i) {
    pdf_obj* resources = mupdf_call(ctx, [&](fz_context* c) {
      return pdf_dict_get_inheritable(c, pdf_lookup_page_obj(c, doc, i), PDF_NAME(Resources));
    });
    list_images(ctx, resources, map, forms_seen);
    for (pdf_obj* const own : appearance_resources(ctx, doc, i, forms_seen)) {
      list_images(ctx, own, map, forms_seen);
    }
  }
  return map;
}

}  // namespace trelvo
