/*
 * Builds the run's list by asking the file system what each path is and passing it, or the files
 * found below it, to ListBuilder. The builder drops repeats, works out where the copy goes, and
 * reads the size and the state of an existing copy. A path that cannot be used stays in the list
 * with a refusal, so it keeps its place and gets reported.
 */
#include "cli/inputs.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "batch/up_to_date.h"
#include "frontend/folder_scan.h"
#include "frontend/output_folder.h"
#include "platform/file_io.h"
#include "trelvo/engine/paths.h"

namespace trelvo::cli {
namespace {

class ListBuilder {
 public:
  ListBuilder(InputList& list, const InputOptions& options) : list_(list), options_(options) {}

  // `given` is the path on the command line that `path` was found by.
  void add(const std::string& path, const std::string& given,
           std::optional<std::string> refusal = std::nullopt) {
    // The first occurrence wins: a later one is dropped along with its `given` path, which can
    // decide where a mirrored copy goes.
    if (!seen_.insert(path).second) return;
    Input input;
    input.path = path;
    input.copy_path = options_.output_folder.empty()
                          ? output_path_for(path)
                          : mirrored_copy_path(options_.output_folder, given, path);
    input.refusal = std::move(refusal);
    if (!input.refusal) {
      std::error_code ec;
      input.size = std::filesystem::file_size(fs_path(path), ec);
      // On failure file_size returns the largest value of its type, which would swamp any sum of
      // sizes.
      if (ec) input.size = 0;
      if (options_.skip_existing) check_its_copy(input);
    }
    list_.inputs.push_back(std::move(input));
  }

 private:
  void check_its_copy(Input& input) const {
    const CopyCheck check = check_copy(input.path, input.copy_path, options_.settings);
    input.up_to_date = check.up_to_date;
    input.copy_size = check.copy_size;
    input.stale_copy = check.stale;
  }

  InputList& list_;
  const InputOptions& options_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

InputList collect_inputs(const std::vector<std::string>& paths, const InputOptions& options) {
  InputList list;
  ListBuilder builder(list, options);
  for (const std::string& path : paths) {
    std::error_code ec;
    const auto status = std::filesystem::status(fs_path(path), ec);
    // status follows symbolic links, so a link is judged by what it points to.
    if (status.type() == std::filesystem::file_type::directory) {
      FolderScan scan = scan_folder(path);
      list.skipped_unsupported += scan.skipped_unsupported;
      for (const std::string& file : scan.files) builder.add(file, path);
      // Each one fails the run: the pictures in it were not compressed, and the user, who may
      // delete the originals, is to know.
      for (const UnreadableFolder& folder : scan.unreadable)
        builder.add(folder.path, path, folder.message());
    } else if (status.type() == std::filesystem::file_type::regular) {
      builder.add(path, path);
    } else if (status.type() == std::filesystem::file_type::not_found || ec) {
      // A missing path may be reported by type alone with `ec` clear, so ENOENT supplies the
      // wording. Other failures, such as denied access, bring their own message.
      const std::string reason = ec ? ec.message() : std::strerror(ENOENT);
      builder.add(path, path, "Cannot open '" + path + "': " + reason);
    } else {
      builder.add(path, path, "'" + path + "' is not a regular file or a folder");
    }
  }
  return list;
}

}  // namespace trelvo::cli
