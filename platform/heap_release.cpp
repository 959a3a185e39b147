#include "platform/heap_release.h"

// Any standard header tells whether this is glibc; without one the test below is always false.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace trelvo {

void return_large_blocks_at_once() {
#if defined(__GLIBC__)
  // glibc raises its mapping threshold each time a mapped block is freed, up to 32 MiB. After
  // the first picture, the decoders' buffers of one to a few megabytes then come from the
  // threads' arenas, which keep them when they are freed: a PDF of 30 photos re-encoded on 15
  // threads ended at 450 MiB resident for 206 MiB ever in use at once. A fixed threshold keeps
  // such buffers mapped. The trim threshold is raised with it, since a fixed one would
  // otherwise trim the main heap after nearly every free; release_free_heap() trims it between
  // pictures.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

void release_free_heap() {
#if defined(__GLIBC__)
  // glibc returns freed memory to the system only from the top of its main heap, and only when
  // that top is large; the arenas of other threads keep theirs until trimmed.
  malloc_trim(0);
#endif
}

}  // namespace trelvo
