// A document's pages rendered for the check of a PDF copy on threads of their own: the input's
// while the route re-encodes its images, since the input does not change, and the copy's before
// the check compares them.
#ifndef TRELVO_ENGINE_RENDERS_AHEAD_H_
#define TRELVO_ENGINE_RENDERS_AHEAD_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "pdf/document_io.h"
#include "pdf/input_renders.h"
#include "pdf/mupdf_call.h"

namespace trelvo {

class RendersAhead {
 public:
  // Renders the pages of the document that `open` opens on `threads` threads of their own, each
  // with its own document and a MuPDF context; the contexts share a budget apart from the
  // route's, so that neither makes the other's decoding fail. The renders go to `into` while it
  // has room. A page whose render met a problem is left out, for the check to render it again
  // alone, with the whole budget. Nothing starts when `into` already holds pages or `threads` is
  // below 1. `into` and what `open` reads must outlive this.
  RendersAhead(std::function<OpenDocument(fz_context*)> open, int threads, InputRenders& into);
  RendersAhead(const RendersAhead&) = delete;
  RendersAhead& operator=(const RendersAhead&) = delete;
  // Stops at the next page and waits for the threads.
  ~RendersAhead();

  // Waits for every page to be rendered; `into` is complete afterwards.
  void finish();

 private:
  void render_pages();

  const std::function<OpenDocument(fz_context*)> open_;
  InputRenders& into_;
  MupdfContext budget_;
  std::atomic<int> next_page_{0};
  std::atomic<bool> stop_{false};
  std::mutex into_mutex_;
  std::vector<std::thread> threads_;
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_RENDERS_AHEAD_H_
