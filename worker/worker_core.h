// The worker's body: compresses the files its parent asks for, one after another, or draws their
// pages for a person to look at, and answers in the frames of protocol/worker_protocol.h. The
// parent bounds its memory and time; a decoder that crashes here takes only this process down.
#ifndef TRELVO_WORKER_WORKER_CORE_H_
#define TRELVO_WORKER_WORKER_CORE_H_

#include <functional>

#include "protocol/worker_protocol.h"
#include "trelvo/engine/result.h"

namespace trelvo {

// Called with each request and the log of its file once the image library's concurrency is set
// for it, just before its compression begins.
using BeforeCompress = std::function<void(const CompressRequest& request, const LogCallback& log)>;

// Serves the parent on standard input and output until its input ends; returns the exit status
// (0, or one of the WORKER_EXIT_ statuses). `before_compress` may be empty.
int run_worker(int argc, char** argv, const BeforeCompress& before_compress);

}  // namespace trelvo

#endif  // TRELVO_WORKER_WORKER_CORE_H_
