// What the engine asks of glibc's allocator, seen through glibc's own accounting.
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/heap_release.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace trelvo {
namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)

TEST(HeapRelease, BlocksOfAMegabyteStayMappedAfterALargerOneWasFreed) {
  return_large_blocks_at_once();
  // Left to itself, glibc would serve blocks below this size from its heap from now on.
  std::free(std::malloc(24 << 20));
  const std::size_t mapped_before = mallinfo2().hblkhd;
  void* block = std::malloc(2 << 20);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(mallinfo2().hblkhd, mapped_before + (2 << 20));
  std::free(block);
  EXPECT_EQ(mallinfo2().hblkhd, mapped_before);
}

#endif

}  // namespace
}  // namespace trelvo
