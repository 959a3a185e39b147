// The memory that Linux control groups leave this process, which a container's limit bounds
// below what the machine itself has free.
#ifndef TRELVO_PLATFORM_CGROUP_MEMORY_H_
#define TRELVO_PLATFORM_CGROUP_MEMORY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trelvo {

// The least room under any memory limit of the groups that `own_groups` (the text of
// /proc/self/cgroup) names and of their parents, read below `root` (where the hierarchies are
// mounted, /sys/fs/cgroup): version 2's memory.max and memory.current, version 1's
// memory.limit_in_bytes and memory.usage_in_bytes. Page cache the group can drop (its inactive
// file pages) counts as room. Nothing when no group shows a limit.
std::optional<std::uint64_t> cgroup_memory_room(std::string_view own_groups,
                                                const std::string& root);

// The same for this process, read where Linux shows it; nothing elsewhere.
std::optional<std::uint64_t> own_cgroup_memory_room();

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_CGROUP_MEMORY_H_
