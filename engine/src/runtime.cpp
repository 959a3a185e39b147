#include "trelvo/engine/runtime.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <vips/vips8>

#include "picture/heif_writer.h"
#include "picture/vips_blob.h"
#include "picture/vips_call.h"
#include "picture/vips_runtime.h"

namespace trelvo {

void enable_heif_support() {
  ensure_vips_started();
  if (vips_type_find("VipsOperation", "heifload_source") == 0) {
    throw std::runtime_error(
        "HEIF/HEIC support is not available: the image library has no HEIF loader (libheif is "
        "missing)");
  }
  // Having the loader is not enough: libheif must also carry an HEVC encoder and decoder.
  try {
    vips_call([] {
      const vips::VImage probe =
          vips::VImage::black(16, 16, vips::VImage::option()->set("bands", 3))
              .cast(VIPS_FORMAT_UCHAR)
              .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
      const UniqueBlob encoded = copy_to_blob(heif_file(probe, 50, 1));
      (void)vips::VImage::heifload_buffer(encoded.get()).avg();
    });
  } catch (const ImageError& e) {
    throw std::runtime_error(
        std::string("HEIF/HEIC support is not available (no HEVC codec in libheif): ") + e.what());
  }
}

void set_library_threads(int threads) { vips_concurrency_set(threads); }

std::vector<std::pair<std::string, std::string>> library_environment(int pool_threads,
                                                                     int most_threads) {
  const std::string threads = std::to_string(pool_threads);
  return {{"OMP_NUM_THREADS", threads},
          {"OMP_WAIT_POLICY", "passive"},
          {"VIPS_CONCURRENCY", threads},
          {"MALLOC_ARENA_MAX", std::to_string(most_threads)}};
}

}  // namespace trelvo
