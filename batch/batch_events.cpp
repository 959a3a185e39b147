/*
 * Adds up a batch's figures one result at a time, each either succeeded or failed.
 */
#include "batch/batch_events.h"

namespace trelvo {

void BatchSummary::count(const CompressionResult& result) {
  ++processed;
  if (result.success) {
    ++succeeded;
    original_sum += result.orig_size;
    compressed_sum += result.new_size;
  } else {
    ++failed;
  }
}

}  // namespace trelvo
