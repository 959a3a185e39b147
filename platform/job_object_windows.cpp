/*
 * Confines a worker process to a Windows job object and tells afterwards whether it ran into its
 * memory bound. The constructor ties the job to a completion port and then sets the limits,
 * assign() places the process in it, and memory_limit_hit() drains the port's messages into a
 * flag. Both handles live as long as the object, and closing the job's handle ends what still runs
 * inside.
 */
#include "platform/job_object_windows.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace trelvo {
namespace {

[[noreturn]] void throw_last_error(const char* what) {
  throw std::runtime_error(std::string(what) + " (Windows error " + std::to_string(GetLastError()) +
                           ")");
}

}  // namespace

WorkerJob::WorkerJob(std::uint64_t memory_limit)
    : job_(CreateJobObjectW(nullptr, nullptr)), port_(nullptr) {
  if (job_ == nullptr) throw_last_error("Cannot create the worker's job object");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // The second flag makes a crashed worker end at once, without an error dialog that would keep it
  // waiting.
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  // The bound applies to each process in the job, not to their sum, and has no effect without its
  // flag.
  if (memory_limit > 0) {
    limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(memory_limit);
  }
  // The port is made before the limits, so that no message of the job is missed.
  port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
  association.CompletionKey = job_;
  association.CompletionPort = port_;
  if (port_ == nullptr ||
      !SetInformationJobObject(job_, JobObjectAssociateCompletionPortInformation, &association,
                               sizeof association) ||
      !SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    // The code is saved because CloseHandle may overwrite it. The handles are closed by hand,
    // since a constructor that throws runs no destructor.
    const DWORD error = GetLastError();
    if (port_ != nullptr) CloseHandle(port_);
    CloseHandle(job_);
    SetLastError(error);
    throw_last_error("Cannot limit the worker's job object");
  }
}

WorkerJob::~WorkerJob() {
  CloseHandle(job_);
  CloseHandle(port_);
}

void WorkerJob::assign(void* process) {
  if (!AssignProcessToJobObject(job_, process))
    throw_last_error("Cannot place the worker in its job");
}

bool WorkerJob::memory_limit_hit() const {
  DWORD message = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED detail = nullptr;
  // Reads every message queued so far, without waiting.
  while (GetQueuedCompletionStatus(static_cast<HANDLE>(port_), &message, &key, &detail, 0)) {
    // Reading a message removes it from the port, so the flag keeps the answer for later calls. It
    // has no lock: calls from several threads need one outside.
    if (message == JOB_OBJECT_MSG_PROCESS_MEMORY_LIMIT ||
        message == JOB_OBJECT_MSG_JOB_MEMORY_LIMIT) {
      memory_limit_hit_ = true;
    }
  }
  return memory_limit_hit_;
}

}  // namespace trelvo
