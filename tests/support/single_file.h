// The engine's entry with the settings as two numbers, as most engine tests vary only those.
#ifndef TRELVO_TESTS_SUPPORT_SINGLE_FILE_H_
#define TRELVO_TESTS_SUPPORT_SINGLE_FILE_H_

#include <string>

#include "trelvo/engine/result.h"

namespace trelvo {

// compress_file with the default settings but `quality` (20..90) and `max_size`, the longest side
// allowed in pixels, where a value not above 0 means no limit.
CompressionResult compress_single_file(const std::string& input_file, int quality, int max_size,
                                       const LogCallback& log = {}, int threads = 1);

}  // namespace trelvo

#endif  // TRELVO_TESTS_SUPPORT_SINGLE_FILE_H_
