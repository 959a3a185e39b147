#include "pdf/image_listing.h"

#include <unordered_set>
#include <vector>

namespace trelvo {

namespace {

struct XObjectEntry {
  int num;             // 0 for a direct object, which cannot be an image stream
  bool image;          // an image XObject that is a picture, not a stencil mask
  pdf_obj* resources;  // the resources of a form XObject, or null
};

// Lists the image XObjects that `resources` names, in dictionary order; a form XObject's images
// are listed at the place where the form is named. A form is walked once per document: the
// images of a form met on an earlier page are already in the map, and a loop of forms ends.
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
  const auto enter = [&](pdf_obj* res) {
    const Level level = mupdf_call(ctx, [&](fz_context* c) {
      pdf_obj* xobjects = pdf_dict_get(c, res, PDF_NAME(XObject));
      return Level{xobjects, pdf_dict_len(c, xobjects), 0};
    });
    if (level.count > 0) levels.push_back(level);
  };
  enter(resources);
  while (!levels.empty()) {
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
  }
  return map;
}

}  // namespace trelvo
