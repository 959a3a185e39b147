#include "trelvo/engine/runtime.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <libheif/heif.h>
#include <vips/vips8>

#include "picture/picture_jobs.h"
#include "picture/vips_runtime.h"

namespace trelvo {

void enable_heif_support() {
  ensure_vips_started();
  if (vips_type_find("VipsOperation", "heifload_source") == 0) {
    throw std::runtime_error(
        "HEIF/HEIC support is not available: the image library has no HEIF loader (libheif is "
        "missing)");
  }
  // Having the loader is not enough: libheif must also carry an HEVC encoder and decoder. Asked
  // of libheif rather than tried, since starting x265 and libde265 for a probe costs each worker
  // a sixth of its start-up.
  if (!heif_have_decoder_for_format(heif_compression_HEVC) ||
      !heif_have_encoder_for_format(heif_compression_HEVC)) {
    throw std::runtime_error(
        "HEIF/HEIC support is not available (no HEVC codec in libheif): libheif has no HEVC "
        "encoder or decoder");
  }
}

void set_library_threads(int threads) { vips_concurrency_set(threads); }

void set_memory_limit(std::uint64_t bytes) { set_picture_jobs_memory_limit(bytes); }

std::vector<std::pair<std::string, std::string>> library_environment(int pool_threads,
                                                                     int most_threads) {
  const std::string threads = std::to_string(pool_threads);
  return {{"OMP_NUM_THREADS", threads},
          {"OMP_WAIT_POLICY", "passive"},
          {"VIPS_CONCURRENCY", threads},
          {"MALLOC_ARENA_MAX", std::to_string(most_threads)}};
}

}  // namespace trelvo
