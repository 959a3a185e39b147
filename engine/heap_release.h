// Hands the memory that the heap holds free back to the system.
#ifndef TRELVO_ENGINE_HEAP_RELEASE_H_
#define TRELVO_ENGINE_HEAP_RELEASE_H_

namespace trelvo {

// Memory freed after a picture stays with the allocator, spread over the arenas of the threads
// that decoded it, and counts in the process's footprint until it is handed back. Does nothing
// where the allocator gives it back by itself.
void release_free_heap();

}  // namespace trelvo

#endif  // TRELVO_ENGINE_HEAP_RELEASE_H_
