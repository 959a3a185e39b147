#include "picture/vips_runtime.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include <gmodule.h>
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

// libvips loads every module of its folder at start-up: ImageMagick, poppler, OpenSlide and
// JPEG XL bring dozens of libraries and about half of the library's start-up into each worker,
// for loaders the blocks below refuse anyway. It finds that folder under VIPSHOME when the
// variable is set, so a folder that cannot exist keeps them out and HEIF's module is opened on
// its own. Where the library has HEIF built in, or a later one loads its modules otherwise,
// opening the module again does nothing and enable_heif_support's check still decides.
void start_vips_with_heif_module_only() {
#ifdef TRELVO_VIPS_MODULE_DIR
  const char* const home = g_getenv("VIPSHOME");
  const std::string kept = home == nullptr ? "" : home;
  g_setenv("VIPSHOME", "/nonexistent/trelvo-no-vips-modules", TRUE);
  const int status = VIPS_INIT("trelvo");
  if (home == nullptr) {
    g_unsetenv("VIPSHOME");
  } else {
    g_setenv("VIPSHOME", kept.c_str(), TRUE);
  }
  if (status != 0) {
    throw std::runtime_error("The image library cannot start: " + take_vips_error());
  }
  // Never closed: the types it registers live as long as the process.
  (void)g_module_open(TRELVO_VIPS_MODULE_DIR "/vips-heif.so", G_MODULE_BIND_LAZY);
#else
  if (VIPS_INIT("trelvo") != 0) {
    throw std::runtime_error("The image library cannot start: " + take_vips_error());
  }
#endif
}

void start_vips() {
  return_large_blocks_at_once();
  start_vips_with_heif_module_only();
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
