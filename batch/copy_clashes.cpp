/*
 * Indexes every input path that can be normalized, then goes through the copies in list order,
 * checking each against the inputs first and then against the copies already claimed.
 */
#include "batch/copy_clashes.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "platform/file_io.h"

namespace trelvo {
namespace {

namespace fs = std::filesystem;

// An empty result takes the path out of the comparison, so it neither clashes nor claims a place.
std::optional<fs::path> normal_absolute(const std::string& path) {
  try {
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs_path(path), ec);
    if (ec) return std::nullopt;
    return absolute.lexically_normal();
  } catch (const std::exception&) {
    // A name that cannot even be converted fails in its worker, in its own words.
    return std::nullopt;
  }
}

}  // namespace

std::vector<std::optional<std::string>> copy_clashes(const std::vector<std::string>& inputs,
                                                     const std::vector<std::string>& copies) {
  // Filled before the copies are looked at, because a copy may land on an input further down the
  // list.
  std::map<fs::path, std::size_t> input_at;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (const auto path = normal_absolute(inputs[i])) input_at.emplace(*path, i);
  }
  std::vector<std::optional<std::string>> clashes(inputs.size());
  std::map<fs::path, std::size_t> copy_at;
  for (std::size_t i = 0; i < inputs.size() && i < copies.size(); ++i) {
    const auto copy = normal_absolute(copies[i]);
    if (!copy) continue;
    if (const auto over = input_at.find(*copy); over != input_at.end()) {
      clashes[i] = "its copy '" + copies[i] + "' would be written over the input '" +
                   inputs[over->second] + "', so no copy is made";
      continue;
    }
    // emplace keeps an existing entry: if inputs 0, 1 and 2 share one copy path, 0 keeps it, and 1
    // and 2 both get a message naming input 0.
    const auto [earlier, fresh] = copy_at.emplace(*copy, i);
    if (!fresh) {
      clashes[i] = "its copy '" + copies[i] + "' would replace the copy of '" +
                   inputs[earlier->second] + "', so no copy is made: rename one of the two";
    }
  }
  return clashes;
}

}  // namespace trelvo
