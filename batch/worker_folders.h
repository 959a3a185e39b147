// What a confined worker is given besides the descriptors of its files: whether its route starts
// programs, and a temporary folder of its own. It is given no folder of the user's, so one worker
// serves files of any folder; only a file whose route starts programs (or does not) waits for a
// worker of its own sort.
#ifndef TRELVO_BATCH_WORKER_FOLDERS_H_
#define TRELVO_BATCH_WORKER_FOLDERS_H_

#include <string>
#include <vector>

namespace trelvo {

// Whether the worker for `input` starts the system's programs (LibreOffice for .doc files).
bool worker_runs_programs(const std::string& input);

// A new folder in the system's temporary folder that the worker uses as its own (TMPDIR), its
// owner's alone (0700), named so that a later run removes it when this one was killed; removed
// with what it holds by the destructor. The batch makes it and removes it, never the worker.
class WorkerTemporaryFolder {
 public:
  // Throws std::runtime_error when the folder cannot be made.
  WorkerTemporaryFolder();
  WorkerTemporaryFolder(const WorkerTemporaryFolder&) = delete;
  WorkerTemporaryFolder& operator=(const WorkerTemporaryFolder&) = delete;
  ~WorkerTemporaryFolder();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The worker program's arguments that confine it to `temporary`, its only folder beside the
// system's own.
std::vector<std::string> confinement_arguments(bool runs_programs, const std::string& temporary);

}  // namespace trelvo

#endif  // TRELVO_BATCH_WORKER_FOLDERS_H_
