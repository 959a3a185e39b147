/*
 * Worker threads share one page counter and render a document's pages into a common store. Each
 * opens the document in its own context, and a mutex guards the store. A page left out is simply
 * rendered later by the check.
 */
#include "pdf/renders_ahead.h"

#include <exception>
#include <utility>

#include "pdf/pdf_page_check.h"

namespace trelvo {

RendersAhead::RendersAhead(std::function<OpenDocument(fz_context*)> open, int threads,
                           InputRenders& into)
    : open_(std::move(open)), into_(into) {
  if (!into.empty()) return;
  try {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { render_pages(); });
  } catch (...) {
    // The destructor does not run when a constructor throws, and destroying a joinable thread
    // would end the program.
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
    // Lets the destructor call this again after an earlier finish.
    if (thread.joinable()) thread.join();
  }
}

void RendersAhead::render_pages() {
  try {
    MupdfContext context = MupdfContext::sharing_budget_with(budget_);
    const OpenDocument document = open_(context.get());
    const PageTreeHold tree(context.get(), document.doc.get());
    // The atomic increment hands each page number to one thread only.
    for (int page = next_page_++; page < document.pages && !stop_; page = next_page_++) {
      PageRender render = render_page(context, document.doc.get(), page);
      if (render.problem) continue;
      const std::lock_guard lock(into_mutex_);
      if (!into_.keep(page, std::move(render))) stop_ = true;
    }
  } catch (const std::exception&) {
    // What is not rendered here the check renders itself.
  }
}

}  // namespace trelvo
