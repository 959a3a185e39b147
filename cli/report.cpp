/*
 * Counts one result into the totals, leaving a failed file's sizes out of the sums.
 */
#include "cli/report.h"

namespace trelvo::cli {

void RunTotals::add(const CompressionResult& result) {
  ++processed;
  if (result.success) {
    ++succeeded;
    original_sum += result.orig_size;
    compressed_sum += result.new_size;
  } else {
    ++failed;
  }
}

}  // namespace trelvo::cli
