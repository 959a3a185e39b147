// A trelvo-worker of its own that draws pages and pictures of files for a person to look at
// (trelvo/engine/preview.h). Each file is opened here and handed over as a descriptor where the
// platform passes them, so the worker, confined as a batch's are to a temporary folder of its
// own, reads no path; a decoder that crashes or hangs on a damaged file takes only the worker.
//
// draw() runs on one thread at a time, never the window's: it blocks until the worker answers.
// stop() may be called from any thread.
#ifndef TRELVO_BATCH_PREVIEW_WORKER_H_
#define TRELVO_BATCH_PREVIEW_WORKER_H_

#include <memory>
#include <string>

#include "trelvo/engine/preview.h"

namespace trelvo {

// A drawing that takes longer than this fails and its worker is ended.
inline constexpr int PREVIEW_TIME_LIMIT_SECONDS = 60;

class PreviewWorker {
 public:
  // `program` empty: trelvo-worker where the batch finds it. The worker starts at the first draw.
  explicit PreviewWorker(std::string program = {});
  PreviewWorker(const PreviewWorker&) = delete;
  PreviewWorker& operator=(const PreviewWorker&) = delete;
  // Ends the worker.
  ~PreviewWorker();

  // Throws std::runtime_error with one line: why the file cannot be drawn, or how its worker
  // failed on it (crashed, ran out of memory, over the time limit), which a fresh worker then
  // replaces, or that the drawing was stopped.
  Preview draw(const std::string& path, const PreviewAsk& ask);
  // The draw in progress fails now, and so does every later one.
  void stop();
  // Why the worker of the latest draw runs without its confinement (platform/sandbox.h), as it
  // said when it started; empty when it is confined.
  std::string unconfined() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace trelvo

#endif  // TRELVO_BATCH_PREVIEW_WORKER_H_
