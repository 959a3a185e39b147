// The input's pages as the check of a PDF copy rendered them, kept for the later passes of a
// target size: the input is the same in every pass, and rendering it decodes its pictures whole.
#ifndef TRELVO_ENGINE_INPUT_RENDERS_H_
#define TRELVO_ENGINE_INPUT_RENDERS_H_

#include <cstdint>
#include <functional>
#include <map>

#include "pdf/page_render.h"

namespace trelvo {

// What the kept renders may take: a 96-pixel page is about 28 KiB, so some thousand pages.
inline constexpr std::uint64_t INPUT_RENDERS_BUDGET = 32ull << 20;

class InputRenders {
 public:
  // Page `number` of the input as `render` gives it, or as an earlier call gave it. Renders are
  // kept while they fit the budget.
  PageRender page(int number, const std::function<PageRender()>& render);
  // Keeps `render` as page `number` while it fits the budget; false when it does not.
  bool keep(int number, PageRender render);
  bool empty() const { return kept_.empty(); }

 private:
  std::map<int, PageRender> kept_;
  std::uint64_t held_ = 0;
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_INPUT_RENDERS_H_
