// The lists of paths that --files-from reads: one a line, or each ended by a NUL byte (--null),
// as `find -print0` writes them for names that hold line breaks.
#ifndef TRELVO_CLI_PATH_LIST_H_
#define TRELVO_CLI_PATH_LIST_H_

#include <string>
#include <string_view>
#include <vector>

namespace trelvo::cli {

// The paths of a list's text, in order; empty ones are passed over. With `nul_separated` each
// ends with a NUL byte and keeps every other byte. Otherwise each ends with a line feed, and a
// carriage return is part of the path, as a file name may hold one, unless every line of the
// list ends with CR LF, as a text file written on Windows does: then those CRs end lines.
std::vector<std::string> split_path_list(std::string_view text, bool nul_separated);

// The paths of the list file `list_file` ("-" reads standard input), as split_path_list gives
// them. Throws std::runtime_error.
std::vector<std::string> read_path_list(const std::string& list_file, bool nul_separated);

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_PATH_LIST_H_
