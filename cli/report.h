// What the command line reports: one record per file in list order, then the run's totals.
#ifndef TRELVO_CLI_REPORT_H_
#define TRELVO_CLI_REPORT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_run.h"
#include "batch/copy_record.h"
#include "trelvo/engine/result.h"

namespace trelvo::cli {

// Said once when the first Ctrl+C arrives.
inline constexpr std::string_view STOPPING_NOTICE =
    "Stopping after the files in progress; press Ctrl+C again to stop at once.";

struct FileReport {
  std::size_t index = 0;  // 0-based position in the run's list
  std::string path;       // as the list holds it
  CompressionResult result;
  std::vector<std::string> log;  // the engine's lines for this file
  // Not compressed: its copy was made from it as it is with these settings (--skip-existing).
  // The result is a success with the copy's path and size.
  bool up_to_date = false;
  // Why the copy it had was made again (--skip-existing).
  std::optional<StaleCopy> stale_copy;
};

// A run's totals: the batch's summary, and the unsupported files that the folder walk passed over.
struct RunTotals : BatchSummary {
  std::size_t skipped_unsupported = 0;  // passed over in the folders walked
  // Processed, but neither succeeded nor failed: their copies were up to date.
  std::size_t up_to_date = 0;
};

// Receives a run's events from one thread at a time; the run serialises the calls.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void file_started(std::size_t index) = 0;
  virtual void file_reported(const FileReport& report, const RunTotals& so_far) = 0;
  // Called now and then while files run, so that clocks shown can move.
  virtual void tick() = 0;
  // The first Ctrl+C: the files in progress finish, nothing new begins.
  virtual void stopping() = 0;
  virtual void run_finished(const RunTotals& totals) = 0;
};

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_REPORT_H_
