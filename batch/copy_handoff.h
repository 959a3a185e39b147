// The files the batch opens for one file's worker: its input, for reading, and a new temporary
// file beside its copy, made as PendingFile makes one (its owner's alone, a name of the batch's,
// never through a link). On POSIX the worker gets both as descriptors and names no path, and the
// batch gives the copy its dates, which only the file's owner may set (a worker of root's runs
// as another user); on Windows the worker is given the temporary file's name so far. Only a copy
// the batch has checked takes the copy's name, moved there by the batch; whatever else the worker
// leaves goes with it.
#ifndef TRELVO_BATCH_COPY_HANDOFF_H_
#define TRELVO_BATCH_COPY_HANDOFF_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "trelvo/engine/result.h"

namespace trelvo {

class CopyHandoff {
 public:
  // Throws std::runtime_error with the file's failure, in the engine's words. With `keep_dates`
  // the copy is given the input's dates as they are now, before its worker reads it.
  CopyHandoff(const std::string& input, const std::string& copy, bool keep_dates);
  CopyHandoff(const CopyHandoff&) = delete;
  CopyHandoff& operator=(const CopyHandoff&) = delete;
  ~CopyHandoff();

  // The input's and the temporary file's, in that order; none on Windows.
  std::vector<int> descriptors() const;
  // Windows: the temporary file the worker writes the copy over; empty on POSIX.
  std::string target() const;
  // The worker's result for the file: a success whose temporary file holds a copy of the size
  // it reported, opening as its kind does, is moved into place and returned; any other success
  // fails, saying why.
  CompressionResult deliver(CompressionResult result);

 private:
  std::string copy_;
  std::unique_ptr<HeldInput> input_;
  std::unique_ptr<PendingFile> pending_;
  int copy_fd_ = -1;
  std::optional<FileTimes> times_;
};

}  // namespace trelvo

#endif  // TRELVO_BATCH_COPY_HANDOFF_H_
