#include "batch/worker_failure.h"

#ifndef _WIN32
#include <csignal>
#endif

#include <algorithm>

#include "protocol/worker_protocol.h"
#include "trelvo/engine/kinds.h"
#include "trelvo/engine/paths.h"

namespace trelvo {
namespace {

std::string crash_message(const std::string& input_file) {
  const FileKind* kind = kind_of_path(input_file);
  const std::string_view reader = kind != nullptr ? kind->reader : "compressor";
  return "the " + std::string(reader) + " crashed while reading this file";
}

}  // namespace

WorkerFault fault_of_exit(const ProcessExit& exit, bool hit_memory_limit) {
  // Memory comes first because a worker refused memory may end in various ways, by a signal too.
  // The exit code counts only without a signal, since `code` holds the signal's number otherwise.
  if (hit_memory_limit || (!exit.signaled && exit.code == WORKER_EXIT_OUT_OF_MEMORY)) {
    return WorkerFault::kOutOfMemory;
  }
#ifndef _WIN32
  // Signals that no fault of the worker's own raises; a crash raises SIGSEGV, SIGBUS, SIGFPE,
  // SIGILL or SIGABRT. Windows gives no such distinction: a process ended from outside exits
  // with whatever code the one who ended it chose.
  if (exit.signaled && exit.code == SIGKILL) return WorkerFault::kKilledFromOutside;
  if (exit.signaled && (exit.code == SIGTERM || exit.code == SIGINT || exit.code == SIGHUP)) {
    return WorkerFault::kEndedFromOutside;
  }
#endif
  return WorkerFault::kCrashed;
}

// `bound_seconds` appears only in the two time-out texts; other faults ignore it.
std::string worker_fault_message(WorkerFault fault, const std::string& input_file,
                                 int bound_seconds) {
  switch (fault) {
    case WorkerFault::kOutOfMemory:
      return "this file needs more memory than allowed";
    case WorkerFault::kSilent:
      return "timed out: no progress for " + std::to_string(bound_seconds) + " s";
    case WorkerFault::kOverTime:
      return "timed out after " + std::to_string(bound_seconds) + " s";
    case WorkerFault::kKilledFromOutside:
      return "the worker for this file was ended from outside (perhaps the system ran out of "
             "memory)";
    case WorkerFault::kEndedFromOutside:
      return "the worker for this file was ended from outside";
    case WorkerFault::kCrashed:
      break;
  }
  return crash_message(input_file);
}

}  // namespace trelvo
