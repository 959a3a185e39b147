// The clearing of what runs that were ended before they could clean up (kill -9, a power cut)
// left: the files and folders whose names (tagged_names.h) carry the tag of an ended process.
#ifndef TRELVO_PLATFORM_LEFTOVERS_H_
#define TRELVO_PLATFORM_LEFTOVERS_H_

#include <string>

namespace trelvo {

// Removes the temporary files that ended processes left directly in `folder`; links and
// anything that is not a plain file stay. Failures are ignored: the files are only clutter.
void remove_dead_temporary_files(const std::string& folder);

// Removes, with their contents, the conversion and worker folders that ended processes left in
// the system's temporary folder. Failures are ignored.
void remove_dead_conversion_folders();

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_LEFTOVERS_H_
