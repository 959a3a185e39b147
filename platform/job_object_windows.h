// Windows only: the job object that holds one worker process. The job bounds the memory the
// worker may commit, and closing it ends the worker, so no worker outlives its batch even when
// the batch's own process is ended abruptly.
#ifndef TRELVO_PLATFORM_JOB_OBJECT_WINDOWS_H_
#define TRELVO_PLATFORM_JOB_OBJECT_WINDOWS_H_

#include <cstdint>

namespace trelvo {

class WorkerJob {
 public:
  // `memory_limit` 0 leaves memory unbounded. Throws std::runtime_error with the system's reason.
  explicit WorkerJob(std::uint64_t memory_limit);
  WorkerJob(const WorkerJob&) = delete;
  WorkerJob& operator=(const WorkerJob&) = delete;
  // Ends every process still in the job.
  ~WorkerJob();

  // `process` is a process HANDLE, started suspended so that it runs inside the job from its
  // first instruction.
  void assign(void* process);
  // True when the job refused its process memory over the bound at some point.
  bool memory_limit_hit() const;

 private:
  void* job_;   // HANDLE
  void* port_;  // HANDLE of the completion port that hears the job's limit messages
  mutable bool memory_limit_hit_ = false;  // read once from the port, kept
};

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_JOB_OBJECT_WINDOWS_H_
