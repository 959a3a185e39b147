#include "cli/inputs.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "batch/folder_scan.h"
#include "platform/file_io.h"
#include "trelvo/engine/compress.h"

namespace trelvo::cli {
namespace {

class ListBuilder {
 public:
  explicit ListBuilder(InputList& list) : list_(list) {}

  void add(const std::string& path, std::optional<std::string> refusal = std::nullopt) {
    if (!seen_.insert(path).second) return;
    Input input{path, 0, std::move(refusal)};
    if (!input.refusal) {
      std::error_code ec;
      input.size = std::filesystem::file_size(fs_path(path), ec);
      if (ec) input.size = 0;
    }
    list_.inputs.push_back(std::move(input));
  }

 private:
  InputList& list_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

InputList collect_inputs(const std::vector<std::string>& paths) {
  InputList list;
  ListBuilder builder(list);
  for (const std::string& path : paths) {
    std::error_code ec;
    const auto status = std::filesystem::status(fs_path(path), ec);
    if (status.type() == std::filesystem::file_type::directory) {
      FolderScan scan = scan_folder(path);
      list.skipped_unsupported += scan.skipped_unsupported;
      for (const std::string& file : scan.files) builder.add(file);
      // Each one fails the run: the pictures in it were not compressed, and the user, who may
      // delete the originals, is to know.
      for (const UnreadableFolder& folder : scan.unreadable)
        builder.add(folder.path, folder.message());
    } else if (status.type() == std::filesystem::file_type::regular) {
      builder.add(path);
    } else if (status.type() == std::filesystem::file_type::not_found || ec) {
      const std::string reason = ec ? ec.message() : std::strerror(ENOENT);
      builder.add(path, "Cannot open '" + path + "': " + reason);
    } else {
      builder.add(path, "'" + path + "' is not a regular file or a folder");
    }
  }
  return list;
}

}  // namespace trelvo::cli
