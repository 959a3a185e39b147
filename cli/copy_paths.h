// Where the copies of a run go: beside their inputs, or under an output folder that mirrors the
// paths as they were given.
#ifndef TRELVO_CLI_COPY_PATHS_H_
#define TRELVO_CLI_COPY_PATHS_H_

#include <optional>
#include <string>

#include "cli/inputs.h"

namespace trelvo::cli {

// The copy of `file` under `output_folder`: a file given on its own lands directly in the folder;
// a file found below the given folder `given` keeps its path from that folder down, the folder's
// own name at the top. Names keep the copy suffix.
std::string mirrored_copy_path(const std::string& output_folder, const std::string& given,
                               const std::string& file);

// Why the list cannot run: a copy that would be written over one of the inputs, or two inputs
// whose copies would be the same file. Paths are compared as absolute, normal text.
std::optional<std::string> copy_conflict(const InputList& list);

// Makes the folders of the copies still to be written; an input whose folder cannot be made is
// refused with the reason.
void make_copy_folders(InputList& list);

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_COPY_PATHS_H_
