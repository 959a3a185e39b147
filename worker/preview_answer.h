// The worker's answer to a request to draw a page or picture of a file (a 'V' frame of
// batch/worker_protocol.h).
#ifndef TRELVO_WORKER_PREVIEW_ANSWER_H_
#define TRELVO_WORKER_PREVIEW_ANSWER_H_

#include <deque>
#include <string>
#include <string_view>

namespace trelvo {

// The 'P' frame for the request in `payload`, whose file is the first of `arrived` on POSIX,
// taken and closed here. A file that cannot be drawn is answered with why; a broken request
// throws ProtocolError.
std::string answer_preview(std::string_view payload, std::deque<int>& arrived);

}  // namespace trelvo

#endif  // TRELVO_WORKER_PREVIEW_ANSWER_H_
