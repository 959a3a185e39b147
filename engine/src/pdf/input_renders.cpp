/*
 * Caches page renders by number until a byte budget is spent; nothing is evicted.
 */
#include "pdf/input_renders.h"

#include <utility>

namespace trelvo {

PageRender InputRenders::page(int number, const std::function<PageRender()>& render) {
  if (const auto found = kept_.find(number); found != kept_.end()) return found->second;
  PageRender made = render();
  // The result is ignored on purpose: a page that does not fit is still returned, and rendered
  // again next time.
  keep(number, made);
  return made;
}

bool InputRenders::keep(int number, PageRender render) {
  const std::uint64_t bytes = render.rgb.size() + render.pictures.size() * sizeof(PictureBox) +
                              (render.problem ? render.problem->size() : 0) + sizeof(PageRender);
  if (held_ + bytes > INPUT_RENDERS_BUDGET) return false;
  held_ += bytes;
  kept_.insert_or_assign(number, std::move(render));
  return true;
}

}  // namespace trelvo
