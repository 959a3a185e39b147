// The input's pages rendered for the check of its copy while the route re-encodes its images: the
// input does not change, so its renders need not wait for the copy.
#ifndef TRELVO_ENGINE_RENDERS_AHEAD_H_
#define TRELVO_ENGINE_RENDERS_AHEAD_H_

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "pdf/document_io.h"
#include "pdf/input_renders.h"
#include "pdf/mupdf_call.h"

namespace trelvo {

class RendersAhead {
 public:
  // Renders the pages of the input as check_copy reads it on `threads` threads of their own, each
  // with its own document and a MuPDF context; the contexts share a budget apart from the route's,
  // so that neither makes the other's decoding fail. The renders go to `into` while it has room.
  // A page whose render met a problem is left for the check, which renders it again alone, with
  // the whole budget. Nothing starts when `into` already holds pages or `threads` is below 1.
  // `input` and `into` must outlive this, and a descriptor that `input_file` reads through too.
  RendersAhead(const Input& input, const ReadSource& input_file, int threads, InputRenders& into);
  RendersAhead(const RendersAhead&) = delete;
  RendersAhead& operator=(const RendersAhead&) = delete;
  // Stops at the next page and waits for the threads.
  ~RendersAhead();

  // Waits for every page to be rendered; `into` is complete afterwards.
  void finish();

 private:
  void render_pages();

  const Input& input_;
  const ReadSource input_file_;
  InputRenders& into_;
  MupdfContext budget_;
  std::atomic<int> next_page_{0};
  std::atomic<bool> stop_{false};
  std::mutex into_mutex_;
  std::vector<std::thread> threads_;
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_RENDERS_AHEAD_H_
