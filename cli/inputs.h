// The run's list from the paths on the command line: files as given, folders walked as Add Folder
// walks them, each path once.
#ifndef TRELVO_CLI_INPUTS_H_
#define TRELVO_CLI_INPUTS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/copy_record.h"
#include "trelvo/engine/settings.h"

namespace trelvo::cli {

struct Input {
  std::string path;
  std::string copy_path;  // where its copy goes
  std::uint64_t size = 0;
  // Why this path is not handed to the batch (it does not exist, or is not a regular file);
  // it is reported as a failed file with this message.
  std::optional<std::string> refusal;
  // Its copy was made from it as it is with the run's settings (asked for with skip_existing);
  // it is reported as up to date with the copy's size, and not handed to the batch.
  bool up_to_date = false;
  std::uint64_t copy_size = 0;
  // Why the copy it has is made again (asked for with skip_existing).
  std::optional<StaleCopy> stale_copy;
};

struct InputList {
  std::vector<Input> inputs;
  std::size_t skipped_unsupported = 0;
};

// A file named on the command line is taken whatever its kind (the engine refuses what it does
// not support, as for a file chosen in the window); a folder gives the supported files below it.
struct InputOptions {
  // An input whose copy was made from it as it is with `settings` is marked up to date.
  bool skip_existing = false;
  CompressSettings settings;
  // Empty: each copy beside its input. Otherwise the folder that the copies go under, mirroring
  // the paths as given (see frontend/output_folder.h).
  std::string output_folder;
};

InputList collect_inputs(const std::vector<std::string>& paths, const InputOptions& options = {});

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_INPUTS_H_
