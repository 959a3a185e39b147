#include "platform/cgroup_memory.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace trelvo {
namespace {

struct Hierarchy {
  std::string limit_file;
  std::string usage_file;
  std::string inactive_key;  // in memory.stat
};

const Hierarchy VERSION_2{"memory.max", "memory.current", "inactive_file"};
const Hierarchy VERSION_1{"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"};

// A number the file starts with; nothing for "max" (no limit) or a file that is not there.
std::optional<std::uint64_t> number_in(const std::string& path) {
  std::ifstream in(path);
  std::uint64_t value = 0;
  if (!(in >> value)) return std::nullopt;
  return value;
}

std::uint64_t stat_value(const std::string& folder, const std::string& key) {
  std::ifstream in(folder + "/memory.stat");
  std::string name;
  std::uint64_t value = 0;
  while (in >> name >> value) {
    if (name == key) return value;
  }
  return 0;
}

// The room under the limit of `folder`'s group, when it has one.
std::optional<std::uint64_t> room_in(const std::string& folder, const Hierarchy& hierarchy) {
  const std::optional<std::uint64_t> limit = number_in(folder + "/" + hierarchy.limit_file);
  if (!limit) return std::nullopt;
  const std::uint64_t usage = number_in(folder + "/" + hierarchy.usage_file).value_or(0);
  const std::uint64_t held = usage - std::min(usage, stat_value(folder, hierarchy.inactive_key));
  return *limit - std::min(*limit, held);
}

// The group's folder and every folder above it up to the hierarchy's own: inside a container
// the group's path names the host's folders, and the container sees its own group at the top.
void walk_up(const std::string& top, std::string path, const Hierarchy& hierarchy,
             std::optional<std::uint64_t>& least) {
  for (;;) {
    const std::optional<std::uint64_t> room = room_in(top + path, hierarchy);
    if (room) least = std::min(least.value_or(*room), *room);
    if (path.empty() || path == "/") return;
    const std::size_t slash = path.find_last_of('/');
    path = slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
  }
}

bool names_memory(std::string_view controllers) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = controllers.find(',', start);
    if (controllers.substr(start, comma - start) == "memory") return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

}  // namespace

std::optional<std::uint64_t> cgroup_memory_room(std::string_view own_groups,
                                                const std::string& root) {
  std::optional<std::uint64_t> least;
  std::istringstream lines{std::string(own_groups)};
  std::string line;
  while (std::getline(lines, line)) {
    // hierarchy-ID:controllers:path
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view id = std::string_view(line).substr(0, first);
    const std::string_view controllers =
        std::string_view(line).substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (id == "0" && controllers.empty()) {
      walk_up(root, path, VERSION_2, least);
    } else if (names_memory(controllers)) {
      walk_up(root + "/memory", path, VERSION_1, least);
    }
  }
  return least;
}

std::optional<std::uint64_t> own_cgroup_memory_room() {
  std::ifstream in("/proc/self/cgroup");
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return cgroup_memory_room(text.str(), "/sys/fs/cgroup");
}

}  // namespace trelvo
