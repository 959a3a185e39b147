// What a confined worker is given for its files: the folder it reads them from, the folder their
// copies go to, whether their route starts programs, and a temporary folder of its own. A worker
// takes only files whose folders are its own; a file of other folders gets a fresh worker.
#ifndef TRELVO_BATCH_WORKER_FOLDERS_H_
#define TRELVO_BATCH_WORKER_FOLDERS_H_

#include <string>
#include <vector>

namespace trelvo {

struct WorkerFolders {
  std::string input;  // the folder the input really lies in, links followed
  std::string copy;   // the folder its copy is written into
  bool runs_programs = false;

  bool operator==(const WorkerFolders&) const = default;
};

WorkerFolders worker_folders_for(const std::string& input, const std::string& copy);

// A new folder in the system's temporary folder that the worker uses as its own (TMPDIR), named
// so that a later run removes it when this one was killed; removed with what it holds by the
// destructor.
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

// The worker program's arguments that confine it to `folders` and `temporary`.
std::vector<std::string> confinement_arguments(const WorkerFolders& folders,
                                               const std::string& temporary);

}  // namespace trelvo

#endif  // TRELVO_BATCH_WORKER_FOLDERS_H_
