// The drawings that the compare view shows, made on a thread of their own through a preview
// worker: a page or picture of the original, the same of its copy at the original's size, and
// the score of how alike they look. No Qt; the view hands each pair over to its own thread.
#ifndef TRELVO_WORKSPACE_COMPARE_DRAWINGS_H_
#define TRELVO_WORKSPACE_COMPARE_DRAWINGS_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "trelvo/engine/preview.h"

namespace trelvo {

// One page or picture, before and after, or why a side could not be drawn.
struct DrawnPair {
  std::size_t index = 0;
  std::size_t count = 0;  // the original's pages or pictures; the copy's when the original fails
  std::string part;       // an Office package's picture
  int shrunk_from = 0;    // as the original's Preview has it
  std::optional<PreviewPixels> before;
  std::optional<PreviewPixels> after;
  std::string before_error;
  std::string after_error;
  std::optional<double> score;  // trelvo/engine/similarity.h, when both sides were drawn
  std::string unconfined;       // why the worker that drew them was not confined; empty if it was
};

class CompareDrawings {
 public:
  // `done` is called on the drawings' thread with each pair asked for; `worker_program` as
  // BatchOptions has it.
  CompareDrawings(std::string original, std::string copy, std::string worker_program,
                  std::function<void(DrawnPair)> done);
  CompareDrawings(const CompareDrawings&) = delete;
  CompareDrawings& operator=(const CompareDrawings&) = delete;
  // Stops a drawing in progress, ends the worker and waits for the thread: `done` is not called
  // after it returns.
  ~CompareDrawings();

  // Draws page or picture `index` next; a later ask replaces one not begun yet.
  void ask(std::size_t index);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_COMPARE_DRAWINGS_H_
