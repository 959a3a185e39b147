// The worker's test-only requests (see batch/worker_protocol.h): faulty decoders on demand.
#ifndef TRELVO_WORKER_TEST_REQUESTS_H_
#define TRELVO_WORKER_TEST_REQUESTS_H_

#include <string>

namespace trelvo {

// True when the tests enabled these requests for this process.
bool test_requests_enabled();

// Simulates the fault that `input_file` names and does not return; returns false at once when
// the file names none.
bool run_test_request(const std::string& input_file);

}  // namespace trelvo

#endif  // TRELVO_WORKER_TEST_REQUESTS_H_
