// The image objects that a PDF's pages draw, each once, in the order they are first drawn.
#ifndef TRELVO_ENGINE_IMAGE_LISTING_H_
#define TRELVO_ENGINE_IMAGE_LISTING_H_

#include <unordered_set>
#include <vector>

#include "pdf/mupdf_call.h"

namespace trelvo {

// Image object numbers in order of first appearance: pages in document order, and within a page
// the order of the listing. The replacement works on the object itself, so the page that first
// listed a number is not needed afterwards and is not kept.
class XrefPageMap {
 public:
  void add(int xref) {
    if (seen_.insert(xref).second) order_.push_back(xref);
  }
  const std::vector<int>& xrefs() const { return order_; }

 private:
  std::vector<int> order_;
  std::unordered_set<int> seen_;
};

// The pictures of every page, those of the forms, tiling patterns, soft masks' groups and
// annotation appearances it draws included; stencil masks are left out.
XrefPageMap build_xref_page_map(fz_context* ctx, pdf_document* doc);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_IMAGE_LISTING_H_
