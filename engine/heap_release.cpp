#include "engine/heap_release.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace trelvo {

void release_free_heap() {
#if defined(__GLIBC__)
  // glibc returns freed memory to the system only from the top of its main heap, and only when
  // that top is large; the arenas of other threads keep theirs until trimmed.
  malloc_trim(0);
#endif
}

}  // namespace trelvo
