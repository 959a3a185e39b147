// Copies that would destroy something the batch was given: a copy written over one of the inputs,
// or two inputs whose copies are one file (photo.JPG and photo.jpg beside each other), so that the
// later overwrites the earlier while both are reported as made.
#ifndef TRELVO_BATCH_COPY_CLASHES_H_
#define TRELVO_BATCH_COPY_CLASHES_H_

#include <optional>
#include <string>
#include <vector>

namespace trelvo {

// For each input, why its copy must not be made, or nothing. `copies[i]` is the copy's path of
// `inputs[i]`; the first of two inputs that share a copy keeps it. Paths are compared made absolute
// and normal, as the file system spells them.
std::vector<std::optional<std::string>> copy_clashes(const std::vector<std::string>& inputs,
                                                     const std::vector<std::string>& copies);

}  // namespace trelvo

#endif  // TRELVO_BATCH_COPY_CLASHES_H_
