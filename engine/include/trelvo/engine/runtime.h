// The engine's process-wide start-up: what a program sets once, before its first copy, and the
// threads its image library may use.
#ifndef TRELVO_ENGINE_RUNTIME_H_
#define TRELVO_ENGINE_RUNTIME_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace trelvo {

// Makes HEIF/HEIC decoding and encoding available to the image library. Run once at start-up,
// before the first copy; throws std::runtime_error saying what is missing.
void enable_heif_support();

// How many threads the image library may use at once for one picture, for every copy that
// follows; the copies and their log lines are the same whatever the number.
void set_library_threads(int threads);

// What this process may hold for one file, as whoever started it watches: a document re-encodes
// as many pictures side by side as a share of it holds. Untold (0), a share fit for a small
// machine.
void set_memory_limit(std::uint64_t bytes);

// What the environment of a process that runs the engine sets before it starts, for the thread
// pools its libraries size once: `pool_threads` for the quantiser's and the image library's
// first, and one glibc allocation pool for each of the `most_threads` a file may use, since
// each reserves address space and keeps memory after a file.
std::vector<std::pair<std::string, std::string>> library_environment(int pool_threads,
                                                                     int most_threads);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_RUNTIME_H_
