#include "picture/vips_runtime.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include <vips/vips8>

#include "picture/library_messages.h"
#include "platform/heap_release.h"

namespace trelvo {
namespace {

std::string take_vips_error() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void start_vips() {
  return_large_blocks_at_once();
  if (VIPS_INIT("trelvo") != 0) {
    throw std::runtime_error("The image library cannot start: " + take_vips_error());
  }
  capture_library_messages();
  // Each file is processed once: a cache would only keep inputs open after their route ended.
  vips_cache_set_max(0);
  vips_cache_set_max_files(0);

  // The decoder is chosen from the content by the engine; these blocks are the second wall.
  vips_operation_block_set("VipsForeignLoad", TRUE);
  for (const char* allowed : {"VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadWebp",
                              "VipsForeignLoadTiff", "VipsForeignLoadHeif"}) {
    vips_operation_block_set(allowed, FALSE);
  }
  // No ImageMagick code runs at all: the engine reads and writes BMP itself.
  vips_operation_block_set("VipsForeignSaveMagick", TRUE);
}

}  // namespace

void ensure_vips_started() {
  static std::once_flag once;
  std::call_once(once, start_vips);
}

}  // namespace trelvo
