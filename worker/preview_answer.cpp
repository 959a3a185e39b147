/*
 * Answers one preview request: decodes it, takes its descriptor off the queue, draws the file, and
 * encodes either the picture or the reason there is none.
 */
#include "worker/preview_answer.h"

#include <exception>

#include "platform/file_io.h"
#include "protocol/worker_protocol.h"
#include "trelvo/engine/preview.h"
#include "worker/worker_streams.h"

namespace trelvo {
namespace {

// The request's descriptor, closed once its file is drawn.
class DrawnFile {
 public:
  explicit DrawnFile(std::deque<int>& arrived) {
    if (!REQUESTS_CARRY_DESCRIPTORS) return;
    if (arrived.empty()) throw ProtocolError("a request without its descriptor");
    fd_ = arrived.front();
    arrived.pop_front();
  }
  DrawnFile(const DrawnFile&) = delete;
  DrawnFile& operator=(const DrawnFile&) = delete;
  ~DrawnFile() {
    if (fd_ >= 0) close_descriptor(fd_);
  }

  ReadSource source(const std::string& name) const {
    return fd_ >= 0 ? ReadSource::descriptor(fd_, name) : ReadSource(name);
  }

 private:
  int fd_ = -1;
};

}  // namespace

std::string answer_preview(std::string_view payload, std::deque<int>& arrived) {
  const PreviewRequest request = decode_preview_request(payload);
  // Taken outside the try block, so that a missing descriptor leaves as a ProtocolError and ends
  // the conversation, while a failure to draw becomes an ordinary answer with its error text.
  const DrawnFile file(arrived);
  PreviewAnswer answer;
  try {
    answer.preview = draw_preview(file.source(request.name), request.ask);
  } catch (const std::exception& e) {
    answer.error = e.what();
  }
  return encode_preview_answer(answer);
}

}  // namespace trelvo
