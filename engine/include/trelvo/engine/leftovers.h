// What runs that were ended before they could clean up (kill -9, a power cut) left beside the
// copies they were writing and in the system's temporary folder.
#ifndef TRELVO_ENGINE_LEFTOVERS_H_
#define TRELVO_ENGINE_LEFTOVERS_H_

#include <string>
#include <vector>

namespace trelvo {

// Removes the temporary files of ended processes in the folders that the copies of `input_files`
// will be written into, and their conversion folders in the temporary folder: what a batch does
// before its first file. Failures are ignored: what is left is only clutter.
void remove_dead_leftovers_for(const std::vector<std::string>& input_files);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_LEFTOVERS_H_
