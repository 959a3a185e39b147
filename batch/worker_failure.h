// What a file's report says when its worker ended without a result, and the clean-up after it.
#ifndef TRELVO_BATCH_WORKER_FAILURE_H_
#define TRELVO_BATCH_WORKER_FAILURE_H_

#include <cstdint>
#include <string>

#include "platform/worker_process.h"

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

}  // namespace trelvo

#endif  // TRELVO_BATCH_WORKER_FAILURE_H_
