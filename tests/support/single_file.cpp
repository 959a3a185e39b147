/*
 * Puts the two numbers into otherwise default engine settings and passes these to compress_file
 * along with the log callback and thread count.
 */
#include "tests/support/single_file.h"

#include "trelvo/engine/compress.h"
#include "trelvo/engine/settings.h"

namespace trelvo {

CompressionResult compress_single_file(const std::string& input_file, int quality, int max_size,
                                       const LogCallback& log, int threads) {
  CompressSettings settings;
  settings.quality = quality;
  settings.max_size = max_size;
  return compress_file(input_file, settings, log, threads);
}

}  // namespace trelvo
