// The worker's test-only requests (see batch/worker_protocol.h): faulty decoders on demand.
#ifndef TRELVO_WORKER_TEST_REQUESTS_H_
#define TRELVO_WORKER_TEST_REQUESTS_H_

#include <string>

#include "trelvo/engine/compress.h"

namespace trelvo {

// True when the tests enabled these requests for this process.
bool test_requests_enabled();

// Simulates the fault that `input_file` names and does not return, or logs the file's thread
// count and the image library's as the thread probe; returns at once when the file names neither.
// A fault that leaves a half-written copy leaves it beside `copy_file`.
void run_test_request(const std::string& input_file, const std::string& copy_file, int threads,
                      int library_threads, const LogCallback& log);

}  // namespace trelvo

#endif  // TRELVO_WORKER_TEST_REQUESTS_H_
