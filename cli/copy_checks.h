// The checks and folders a run's copies need before it begins when they go under an output
// folder (where each copy goes is frontend/output_folder.h).
#ifndef TRELVO_CLI_COPY_CHECKS_H_
#define TRELVO_CLI_COPY_CHECKS_H_

#include <optional>
#include <string>

#include "cli/inputs.h"

namespace trelvo::cli {

// Why the list cannot run: a copy that would be written over one of the inputs, or two inputs
// whose copies would be the same file. Paths are compared as absolute, normal text.
std::optional<std::string> copy_conflict(const InputList& list);

// Makes the folders of the copies still to be written; an input whose folder cannot be made is
// refused with the reason.
void make_copy_folders(InputList& list);

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_COPY_CHECKS_H_
