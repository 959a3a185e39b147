// The engine's process-wide start-up: what a program sets once, before its first copy, and the
// threads its image library may use.
#ifndef TRELVO_ENGINE_RUNTIME_H_
#define TRELVO_ENGINE_RUNTIME_H_

namespace trelvo {

// Makes HEIF/HEIC decoding and encoding available to the image library. Run once at start-up,
// before the first copy; throws std::runtime_error saying what is missing.
void enable_heif_support();

// How many threads the image library may use at once for one picture, for every copy that
// follows; the copies and their log lines are the same whatever the number.
void set_library_threads(int threads);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_RUNTIME_H_
