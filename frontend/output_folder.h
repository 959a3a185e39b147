// Where the copies of a run go when they do not go beside their inputs. The command line and the
// window both place copies through here.
#ifndef TRELVO_FRONTEND_OUTPUT_FOLDER_H_
#define TRELVO_FRONTEND_OUTPUT_FOLDER_H_

#include <filesystem>
#include <optional>
#include <string>

namespace trelvo {

// `path` made absolute and lexically normal, without a trailing separator: the one spelling by
// which paths are compared; as given when the current folder cannot be read.
std::filesystem::path normal_absolute(const std::string& path);

// The copy of `file` under `output_folder`: a file given on its own lands directly in the folder;
// a file found below the given folder `given` keeps its path from that folder down, the folder's
// own name at the top. Names keep the copy suffix.
std::string mirrored_copy_path(const std::string& output_folder, const std::string& given,
                               const std::string& file);

// Makes the folder that `copy_path` goes in, with its parents; returns why it cannot be made, or
// nothing once it exists.
std::optional<std::string> make_copy_folder(const std::string& copy_path);

}  // namespace trelvo

#endif  // TRELVO_FRONTEND_OUTPUT_FOLDER_H_
