// What a file's report says when its worker ended without a result, and the clean-up after it.
#ifndef TRELVO_BATCH_WORKER_FAILURE_H_
#define TRELVO_BATCH_WORKER_FAILURE_H_

#include <cstdint>
#include <set>
#include <string>

#include "batch/worker_process.h"
#include "platform/file_times.h"

namespace trelvo {

enum class WorkerFault {
  kCrashed,
  kOutOfMemory,        // over the batch's memory bound, or refused memory under it
  kSilent,             // stopped by the batch: no word for the silence bound
  kOverTime,           // stopped by the batch: over the file's total time bound
  kKilledFromOutside,  // SIGKILL that the batch did not send, as the system's out-of-memory killer
  kEndedFromOutside,   // another request to end from outside (SIGTERM, SIGINT, SIGHUP)
};

// Why a worker that the batch did not stop ended: its exit as the platform gives it, and whether
// the platform refused it memory over its bound.
WorkerFault fault_of_exit(const ProcessExit& exit, bool hit_memory_limit);

// The error text of the file's failed record; the crash wording names the library that the
// file's kind goes through, and `bound_seconds` is the time bound that stopped the worker.
std::string worker_fault_message(WorkerFault fault, const std::string& input_file,
                                 int bound_seconds);

// Removes the temporary files and folders that a worker announced for `input_file`, whose copy
// is `copy_file`, and did not take back. Only what lies directly in the copy's folder or in the
// system's temporary folder is touched (folders only in the latter), never the input itself;
// failures are ignored.
void remove_left_temporaries(const std::string& input_file, const std::string& copy_file,
                             const std::set<std::string>& paths);

// What stood at a copy's path when its file began.
struct CopyMark {
  bool exists = false;
  std::uint64_t size = 0;
  FileTime modified;
  bool operator==(const CopyMark&) const = default;
};
CopyMark copy_mark_of(const std::string& copy_file);

// A worker ended between putting its copy in place and telling the file's outcome leaves a copy
// that no report names: removes what stands at `copy_file` unless it is still what `before`
// found there. Failures are ignored.
void remove_unreported_copy(const std::string& copy_file, const CopyMark& before);

}  // namespace trelvo

#endif  // TRELVO_BATCH_WORKER_FAILURE_H_
