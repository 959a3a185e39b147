#include "pdf/input_renders.h"

namespace trelvo {

PageRender InputRenders::page(int number, const std::function<PageRender()>& render) {
  if (const auto found = kept_.find(number); found != kept_.end()) return found->second;
  PageRender made = render();
  const std::uint64_t bytes = made.rgb.size() + made.pictures.size() * sizeof(PictureBox) +
                              (made.problem ? made.problem->size() : 0) + sizeof(PageRender);
  if (held_ + bytes <= INPUT_RENDERS_BUDGET) {
    held_ += bytes;
    kept_.emplace(number, made);
  }
  return made;
}

}  // namespace trelvo
