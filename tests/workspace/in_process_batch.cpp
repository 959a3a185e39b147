/*
 * Feeds a batch's files in order to a stored engine call and hands each outcome back through the
 * batch's steps; a stop is noticed just before the next file starts.
 */
#include "tests/workspace/in_process_batch.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "batch/batch_runner.h"
#include "batch/up_to_date.h"

namespace trelvo::testing {
namespace {

// The files one after another through `compress`, on the batch's thread.
class InProcessRunner final : public BatchRunner {
 public:
  explicit InProcessRunner(Compressor compress) : compress_(std::move(compress)) {}

  void run(BatchSteps& steps) override {
    const std::vector<std::string>& files = steps.files();
    for (std::size_t i = 0; i < files.size() && !steps.ending(); ++i) {
      steps.started(i);
      std::optional<FileStamp> stamp;
      try {
        // Taken before the engine call, so the stamp describes the input as it stood before
        // compression.
        stamp = input_stamp(files[i]);
      } catch (const std::exception&) {
        // The engine reports the missing file in its own words.
      }
      CompressionResult result;
      try {
        result = compress_(files[i], steps.settings().quality, steps.settings().max_size,
                           [&](const std::string& line) { steps.log(i, line); });
      } catch (const std::exception& e) {
        result = CompressionResult{};
        result.error = e.what();
      }
      // Reached after a throw too, so each started file is also finished; the stamp is empty when
      // taking it threw.
      steps.finished(i, stamp, result);
    }
  }

 private:
  Compressor compress_;
};

}  // namespace

BatchOptions in_process_batches(Compressor compress) {
  BatchOptions options;
  options.runner = std::make_shared<InProcessRunner>(std::move(compress));
  return options;
}

}  // namespace trelvo::testing
