#include "tests/workspace/in_process_batch.h"

namespace trelvo::testing {

BatchOptions in_process_batches(Compressor compress) {
  BatchOptions options;
  options.in_process_engine = [compress = std::move(compress)](
                                  const std::string& input, const std::string&,
                                  const BatchSettings& settings, const LogCallback& log) {
    return compress(input, settings.quality, settings.max_size, log);
  };
  return options;
}

}  // namespace trelvo::testing
