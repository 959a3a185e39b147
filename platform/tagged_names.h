// The names of what the program keeps on disk while it works. Each carries the tag of the
// process that made it (see process_tag.h), so that a later run takes only a dead process's.
#ifndef TRELVO_PLATFORM_TAGGED_NAMES_H_
#define TRELVO_PLATFORM_TAGGED_NAMES_H_

#include <string>
#include <string_view>

namespace trelvo {

// A temporary file beside a copy: TEMPORARY_FILE_PREFIX, tag, '-', random part, suffix.
inline constexpr std::string_view TEMPORARY_FILE_PREFIX = ".trv-";
inline constexpr std::string_view TEMPORARY_FILE_SUFFIX = ".tmp";
// A folder of the .doc route in the system's temporary folder: prefix, tag, '-', random part.
inline constexpr std::string_view CONVERSION_FOLDER_PREFIX = "trv_doc_";
// A worker's own temporary folder in the system's temporary folder, named the same way.
inline constexpr std::string_view WORKER_FOLDER_PREFIX = "trv_worker_";

// prefix + this process's tag + "-" + random + suffix.
std::string tagged_name(std::string_view prefix, std::string_view random, std::string_view suffix);

// True when `name` has that form and the tagged process has surely ended.
bool left_by_ended_process(std::string_view name, std::string_view prefix, std::string_view suffix);

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_TAGGED_NAMES_H_
