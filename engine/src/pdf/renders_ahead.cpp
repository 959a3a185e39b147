#include "pdf/renders_ahead.h"

#include <exception>
#include <utility>

#include "pdf/copy_check.h"
#include "pdf/pdf_page_check.h"

namespace trelvo {

RendersAhead::RendersAhead(const Input& input, const ReadSource& input_file, int threads,
                           InputRenders& into)
    : input_(input), input_file_(input_file), into_(into) {
  if (!into.empty()) return;
  try {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { render_pages(); });
  } catch (...) {
    finish();
    throw;
  }
}

RendersAhead::~RendersAhead() {
  stop_ = true;
  finish();
}

void RendersAhead::finish() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void RendersAhead::render_pages() {
  try {
    MupdfContext context = MupdfContext::sharing_budget_with(budget_);
    const OpenDocument reference = reference_document(context.get(), input_, input_file_);
    const PageTreeHold tree(context.get(), reference.doc.get());
    for (int page = next_page_++; page < reference.pages && !stop_; page = next_page_++) {
      PageRender render = render_page(context, reference.doc.get(), page);
      if (render.problem) continue;
      const std::lock_guard lock(into_mutex_);
      if (!into_.keep(page, std::move(render))) stop_ = true;
    }
  } catch (const std::exception&) {
    // What is not rendered here the check renders itself.
  }
}

}  // namespace trelvo
