// The room under a container's memory limit, read from control-group folders laid out as the
// kernel shows them in a container, on a host, and with a tighter parent.
#include "platform/cgroup_memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

using testing::TempDir;

constexpr std::uint64_t MiB = 1ull << 20;

TEST(CgroupMemory, TheLeastRoomUnderAnyLimitOfTheGroupsAndTheirParents) {
  struct Row {
    const char* name;
    const char* own_groups;
    // Folder below the mount, then file name to its text.
    std::map<std::string, std::map<std::string, std::string>> files;
    std::optional<std::uint64_t> room;
  };
  const std::string stat_v2 = "anon 100\ninactive_file " + std::to_string(100 * MiB) + "\n";
  const std::string stat_v1 = "cache 5\ntotal_inactive_file " + std::to_string(50 * MiB) + "\n";
  const std::vector<Row> rows = {
      {"version 2, limit on the group, its page cache given back",
       "0::/app\n",
       {{"/app",
         {{"memory.max", std::to_string(2048 * MiB) + "\n"},
          {"memory.current", std::to_string(1536 * MiB) + "\n"},
          {"memory.stat", stat_v2}}}},
       612 * MiB},
      {"version 2 without a limit", "0::/app\n", {{"/app", {{"memory.max", "max\n"}}}}, {}},
      {"version 2, a parent's limit tighter than the group's",
       "0::/outer/inner\n",
       {{"/outer/inner", {{"memory.max", std::to_string(4096 * MiB)}, {"memory.current", "0"}}},
        {"/outer",
         {{"memory.max", std::to_string(1024 * MiB)},
          {"memory.current", std::to_string(1000 * MiB)}}}},
       24 * MiB},
      {"version 1 in a container: the host's path, the container's group at the top",
       "12:pids:/x\n4:cpu,memory:/host/container\n0::/\n",
       {{"/memory",
         {{"memory.limit_in_bytes", std::to_string(3072 * MiB)},
          {"memory.usage_in_bytes", std::to_string(1074 * MiB)},
          {"memory.stat", stat_v1}}}},
       2048 * MiB},
      {"usage over the limit leaves no room",
       "0::/\n",
       {{"",
         {{"memory.max", std::to_string(512 * MiB)},
          {"memory.current", std::to_string(600 * MiB)}}}},
       0},
      {"no memory controller", "3:cpu:/a\n", {{"/memory/a", {{"memory.limit_in_bytes", "1"}}}}, {}},
  };
  for (const Row& row : rows) {
    const TempDir dir;
    const std::string root = dir.path().string();
    for (const auto& [folder, texts] : row.files) {
      std::filesystem::create_directories(root + folder);
      for (const auto& [name, text] : texts) testing::write_bytes(root + folder + "/" + name, text);
    }
    EXPECT_EQ(cgroup_memory_room(row.own_groups, root), row.room) << row.name;
  }
}

}  // namespace
}  // namespace trelvo
