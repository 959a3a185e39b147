// The --json output: one object per line (a file's report, then the run's summary), UTF-8.
#ifndef TRELVO_CLI_JSON_OUTPUT_H_
#define TRELVO_CLI_JSON_OUTPUT_H_

#include <string>
#include <string_view>

#include "cli/output.h"
#include "cli/report.h"

namespace trelvo::cli {

// `text` as a JSON string literal, quotes included. Control characters, quotes, backslashes and
// U+2028/U+2029 are escaped; a byte that is not part of well-formed UTF-8 (a Linux file name may
// hold any bytes) becomes U+FFFD, so the output is always valid JSON.
std::string json_string(std::string_view text);

// A file's object. A path that is not UTF-8 also has its exact bytes in base64, in "path_bytes"
// or "output_bytes" beside it, so that a script can still reach the file.
std::string file_report_json(const FileReport& report);
std::string summary_json(const RunTotals& totals);

class JsonReporter : public Reporter {
 public:
  // Reports go to `out`; the word that a stop was asked for goes to `err`.
  JsonReporter(Output& out, Output& err) : out_(out), err_(err) {}
  void file_started(std::size_t) override {}
  void file_reported(const FileReport& report, const RunTotals&) override;
  void tick() override {}
  void stopping() override;
  void run_finished(const RunTotals& totals) override;

 private:
  Output& out_;
  Output& err_;
};

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_JSON_OUTPUT_H_
