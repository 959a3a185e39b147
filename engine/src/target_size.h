// Making a copy within a target size: the route runs again at lower settings, searched on a ladder
// of qualities and size limits, until the highest rung that fits is found or the passes run out.
#ifndef TRELVO_ENGINE_TARGET_SIZE_H_
#define TRELVO_ENGINE_TARGET_SIZE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "trelvo/engine/result.h"
#include "trelvo/engine/settings.h"

namespace trelvo {

// The settings of one pass.
struct TargetRung {
  int quality;
  int max_size;  // 0: no limit
  bool operator==(const TargetRung&) const = default;
};

// The chosen settings first, then lower qualities down to the lowest rung's, then smaller size
// limits at that quality; each rung makes a copy no larger than the one before it.
std::vector<TargetRung> target_ladder(int quality, int max_size);

// At most this many copies are made of one file.
inline constexpr int MAX_TARGET_PASSES = 6;

// One run of the route: writes the copy made with `settings` at `path`, logging to `log`, and
// returns how many of its bytes are pictures, when the route tells. Throws when no copy is made,
// a copy failing the route's own checks included.
using RoutePass = std::function<std::optional<std::uint64_t>(
    const CompressSettings& settings, const std::string& path, const LogCallback& log)>;

// Leaves at `path` the copy of the highest rung that is within `settings.target_size`, or else
// the smallest copy made. The rungs tried are first guessed from the sizes measured so far, then
// found by halving the range left. The first pass, at the chosen settings, logs as it goes;
// later passes log one line each, and the route's lines of the copy kept follow the search. When
// the first copy's parts other than pictures are alone above the target, no other pass is made.
// Throws what the first pass throws; a later pass that fails only drops its copy.
void make_within_target(const std::string& path, const CompressSettings& settings,
                        const LogCallback& log, const RoutePass& pass);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_TARGET_SIZE_H_
