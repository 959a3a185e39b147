/*
 * Finds clashes among the places the copies would go, then makes the folders for them.
 * copy_conflict leaves the list unchanged, while make_copy_folders marks inputs in it as refused.
 */
#include "cli/copy_checks.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "frontend/output_folder.h"
#include "platform/file_io.h"

namespace trelvo::cli {

namespace fs = std::filesystem;

std::optional<std::string> copy_conflict(const InputList& list) {
  std::map<fs::path, const Input*> inputs;
  // Refused inputs are entered too, so that no copy may land on them either.
  for (const Input& input : list.inputs) inputs.emplace(normal_absolute(input.path), &input);
  std::map<fs::path, const Input*> copies;
  for (const Input& input : list.inputs) {
    if (input.refusal) continue;
    const fs::path copy = normal_absolute(input.copy_path);
    if (const auto over = inputs.find(copy); over != inputs.end()) {
      return "the copy of '" + input.path + "' would be written over the input '" +
             over->second->path + "'";
    }
    const auto [earlier, fresh] = copies.emplace(copy, &input);
    if (!fresh) {
      return "the copies of '" + earlier->second->path + "' and '" + input.path +
             "' would both be '" + input.copy_path + "'";
    }
  }
  return std::nullopt;
}

void make_copy_folders(InputList& list) {
  for (Input& input : list.inputs) {
    if (input.refusal || input.up_to_date) continue;
    // The result replaces an empty refusal, so a failure here affects this input and the loop goes
    // on.
    input.refusal = make_copy_folder(input.copy_path);
  }
}

}  // namespace trelvo::cli
