#include "frontend/folder_scan.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/file_io.h"
#include "trelvo/engine/kinds.h"
#include "trelvo/engine/paths.h"

namespace trelvo {
namespace {

#ifdef _WIN32
constexpr char PATH_SEPARATOR = '\\';
bool ends_with_separator(std::string_view path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}
#else
constexpr char PATH_SEPARATOR = '/';
bool ends_with_separator(std::string_view path) { return !path.empty() && path.back() == '/'; }
#endif

std::string joined(const std::string& folder, const std::string& name) {
  return ends_with_separator(folder) ? folder + name : folder + PATH_SEPARATOR + name;
}

struct Listing {
  std::vector<std::string> files;       // names
  std::vector<std::string> subfolders;  // names of the folders to be entered
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

unsigned char folded(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// -1, 0 or 1 as the digit run of `a` starting at `i` is less, equal or greater by value than the
// one of `b` at `j`; both indexes move past their runs.
int compare_digit_runs(std::string_view a, std::size_t& i, std::string_view b, std::size_t& j) {
  const auto run = [](std::string_view s, std::size_t& at) {
    while (at < s.size() && s[at] == '0') ++at;
    const std::size_t first = at;
    while (at < s.size() && is_digit(s[at])) ++at;
    return s.substr(first, at - first);
  };
  const std::string_view x = run(a, i);
  const std::string_view y = run(b, j);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  const int c = x.compare(y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// -1, 0 or 1 in natural order, without the final byte-order tie break.
int natural_compare(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      if (const int c = compare_digit_runs(a, i, b, j); c != 0) return c;
      continue;
    }
    const unsigned char x = folded(a[i]);
    const unsigned char y = folded(b[j]);
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool is_supported_name(std::string_view name) { return kind_of_path(name) != nullptr; }

// The system's reason when the folder cannot be listed to its end.
std::error_code list_folder(const std::string& folder, Listing& out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(fs_path(folder), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string name = utf8_of(entry.path().filename());
    std::error_code kind_ec;
    // A folder reached through a link counts as a folder, but the walk does not follow it.
    if (entry.is_directory(kind_ec)) {
      std::error_code link_ec;
      if (!entry.is_symlink(link_ec) && !name.starts_with(PRUNED_FOLDER_PREFIX)) {
        out.subfolders.push_back(name);
      }
    } else {
      out.files.push_back(name);
    }
  }
  if (ec) return ec;
  std::sort(out.files.begin(), out.files.end(), natural_name_less);
  std::sort(out.subfolders.begin(), out.subfolders.end(), natural_name_less);
  return {};
}

}  // namespace

std::string UnreadableFolder::message() const {
  return "Cannot read folder '" + path + "': " + reason;
}

bool natural_name_less(std::string_view a, std::string_view b) {
  const int c = natural_compare(a, b);
  return c != 0 ? c < 0 : a < b;
}

bool is_scanned_file_name(std::string_view name) {
  if (!is_supported_name(name)) return false;
  const std::string ext = lower_extension(name);
  return !name.substr(0, name.size() - ext.size()).ends_with(OUTPUT_SUFFIX);
}

FolderScan scan_folder(const std::string& folder) {
  FolderScan scan;
  // Folders still to visit, the next one at the back.
  std::vector<std::string> pending{folder};
  while (!pending.empty()) {
    const std::string current = std::move(pending.back());
    pending.pop_back();
    Listing listing;
    if (const std::error_code ec = list_folder(current, listing)) {
      scan.unreadable.push_back({current, ec.message()});
      continue;
    }
    for (const std::string& name : listing.files) {
      if (is_scanned_file_name(name)) {
        scan.files.push_back(joined(current, name));
      } else if (!is_supported_name(name)) {
        ++scan.skipped_unsupported;
      }
    }
    for (auto it = listing.subfolders.rbegin(); it != listing.subfolders.rend(); ++it) {
      pending.push_back(joined(current, *it));
    }
  }
  return scan;
}

}  // namespace trelvo
