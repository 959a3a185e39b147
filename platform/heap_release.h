// Hands the memory that the heap holds free back to the system.
#ifndef TRELVO_PLATFORM_HEAP_RELEASE_H_
#define TRELVO_PLATFORM_HEAP_RELEASE_H_

namespace trelvo {

// Makes every block of a megabyte or more a mapping of its own, which goes back to the system
// the moment it is freed. Called once, before the first picture is decoded.
void return_large_blocks_at_once();

// Memory freed after a picture stays with the allocator, spread over the arenas of the threads
// that decoded it, and counts in the process's footprint until it is handed back. Does nothing
// where the allocator gives it back by itself.
void release_free_heap();

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_HEAP_RELEASE_H_
