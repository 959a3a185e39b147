// How long the batch lets one file's worker run. Two bounds, both from the file's size and kind:
// the silence bound ends a worker that has said nothing (no log line, no result) for that long,
// which catches a hang at once; the total bound ends one whose file has taken that long in all,
// however steadily it logs, which catches work that never converges.
#ifndef TRELVO_BATCH_TIME_BOUNDS_H_
#define TRELVO_BATCH_TIME_BOUNDS_H_

#include <cstdint>
#include <string>

#include "batch/batch_events.h"

namespace trelvo {

struct TimeBounds {
  int silence_seconds = 0;
  int total_seconds = 0;
};

// The bounds of the file at `path`, of `size` bytes, under the batch's options: each the option's
// base plus its share for every MiB. A .doc gets besides, in its total, the bounds of the two
// conversions the word processor makes of it (into a .docx and back), during which the worker
// logs nothing but is bounded by the conversion's own watch.
TimeBounds time_bounds_for(const std::string& path, std::uint64_t size,
                           const BatchOptions& options);

}  // namespace trelvo

#endif  // TRELVO_BATCH_TIME_BOUNDS_H_
