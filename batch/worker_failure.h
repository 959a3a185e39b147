// What a file's report says when its worker ended without a result, and the clean-up after it.
#ifndef TRELVO_BATCH_WORKER_FAILURE_H_
#define TRELVO_BATCH_WORKER_FAILURE_H_

#include <set>
#include <string>

namespace trelvo {

enum class WorkerFault { kCrashed, kOutOfMemory, kTimedOut };

// The error text of the file's failed record; the crash wording names the library that the
// file's kind goes through.
std::string worker_fault_message(WorkerFault fault, const std::string& input_file,
                                 int timeout_seconds);

// Removes the temporary files and folders that a worker announced for `input_file` and did not
// take back. Only what lies directly in the input's folder or in the system's temporary folder
// is touched (folders only in the latter), never the input itself; failures are ignored.
void remove_left_temporaries(const std::string& input_file, const std::set<std::string>& paths);

}  // namespace trelvo

#endif  // TRELVO_BATCH_WORKER_FAILURE_H_
