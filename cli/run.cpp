/*
 * Takes the program from its arguments to an exit status. Paths from the command line and the list
 * files become one input list, conflicts between copies end the run before folders are made, and
 * the inputs that need work go to a batch. While the batch works and reports through the sink, the
 * main thread waits for signals, wakes and clock ticks. The sink's wake callback ends that wait
 * when the batch is done or the output fails.
 */
#include "cli/run.h"

#include <memory>
#include <optional>

#include "batch/batch_run.h"
#include "cli/command_line.h"
#include "cli/copy_checks.h"
#include "cli/help_text.h"
#include "cli/human_output.h"
#include "cli/inputs.h"
#include "cli/json_output.h"
#include "cli/output.h"
#include "cli/path_list.h"
#include "cli/run_sink.h"
#include "cli/signals.h"

namespace trelvo::cli {
namespace {

using namespace std::chrono_literals;

// How often the progress bar's clock moves while no file reports.
constexpr auto TICK = 250ms;

std::unique_ptr<Reporter> make_reporter(const CommandLine& line, const InputList& list, Output& out,
                                        Output& err) {
  if (line.json) return std::make_unique<JsonReporter>(out, err);
  // Paths and sizes are copied out in list order, one each per input, so a list index fits both.
  std::vector<std::string> paths;
  std::vector<std::uint64_t> sizes;
  for (const Input& input : list.inputs) {
    paths.push_back(input.path);
    sizes.push_back(input.size);
  }
  HumanStyle style;
  style.live = out.is_terminal();
  style.quiet = line.quiet;
  style.verbose = line.verbose;
  return std::make_unique<HumanReporter>(out, err, std::move(paths), std::move(sizes), style);
}

int exit_status(const RunTotals& totals) {
  // A stop outranks failures: a stopped run with failed files gives 130, not 1.
  if (totals.stopped) return EXIT_INTERRUPTED;
  return totals.failed > 0 ? EXIT_SOME_FAILED : EXIT_ALL_SUCCEEDED;
}

// The message may itself fail to be written; that is ignored, as the status still tells of the
// failure.
int output_failed(Output& err, const std::string& message) {
  try {
    err.write(std::string(PROGRAM_NAME) + ": " + message + "\n");
  } catch (const OutputError&) {
  }
  return EXIT_SOME_FAILED;
}

// A second Ctrl+C or a termination request: the workers end now, and what the batch already has
// (every copy in place among it) is still reported before the totals.
int stop_at_once(BatchRun& batch, RunSink& sink, Output& err, int status) {
  batch.stop(BatchEnd::kReportingWhatIsKnown);
  batch.wait();
  sink.finish(true);
  if (const auto failure = sink.output_failure()) return output_failed(err, *failure);
  // The status comes from the caller because exit_status() would give 130 for a termination too.
  return status;
}

int run_batch(const CommandLine& line, const InputList& list, Output& out, Output& err) {
  // Declared before the sink and the batch, so destroyed after them: the sink's callback refers to
  // it, and the batch to the sink.
  StopSignals signals;
  const std::unique_ptr<Reporter> reporter = make_reporter(line, list, out, err);
  RunSink sink(list, *reporter, [&signals] { signals.wake(); });
  if (sink.batch_paths().empty()) {
    const RunTotals totals = sink.finish(false);
    if (const auto failure = sink.output_failure()) return output_failed(err, *failure);
    return exit_status(totals);
  }

  BatchOptions options;
  options.workers = line.jobs;
  if (!line.output_folder.empty()) options.output_paths = sink.batch_copy_paths();
  std::optional<BatchRun> batch;
  {
    // POSIX threads take their signal mask when they are created, so the batch starts inside this
    // block; the optional lets it live on after the block, when Ctrl+C can reach this thread
    // again.
    const WorkerInterruptShield workers_leave_ctrl_c_to_us;
    batch.emplace(sink.batch_paths(), line.settings, options, sink);
    batch->start();
  }

  int interrupts = 0;
  while (!sink.batch_done() && !sink.output_failure()) {
    switch (signals.wait(TICK)) {
      case SignalEvent::interrupt:
        if (sink.batch_done()) break;  // too late to stop anything
        if (++interrupts == 1) {
          batch->stop(BatchEnd::kAfterFilesInProgress);
          sink.stopping();
          break;
        }
        return stop_at_once(*batch, sink, err, EXIT_INTERRUPTED);
      case SignalEvent::terminate:
        return stop_at_once(*batch, sink, err, EXIT_TERMINATED);
      case SignalEvent::none:
        sink.tick();
        break;
      // A wake carries no reason; the loop condition finds out whether the batch is done or the
      // output failed.
      case SignalEvent::wake:
        break;
    }
  }
  // After a failed write the sink writes nothing more, so the totals are left out and the failure
  // goes to standard error.
  if (const auto failure = sink.output_failure()) {
    batch->stop(BatchEnd::kSilently);
    return output_failed(err, *failure);
  }
  // batch_done() turns true inside batch_finished(), before that call has returned, so the batch
  // is still waited for.
  batch->wait();
  const RunTotals totals = sink.finish(sink.batch_stopped());
  // finish() writes too, so the output may fail here for the first time.
  if (const auto failure = sink.output_failure()) return output_failed(err, *failure);
  return exit_status(totals);
}

}  // namespace

int run(const std::vector<std::string>& arguments) {
  Output out(Stream::standard_output);
  Output err(Stream::standard_error);
  CommandLine line;
  try {
    line = parse_command_line(arguments);
  } catch (const UsageError& e) {
    err.write(std::string(PROGRAM_NAME) + ": " + e.what() + "\nTry '" + PROGRAM_NAME +
              " --help' for more information.\n");
    return EXIT_USAGE;
  }
  try {
    switch (line.action) {
      case Action::help:
        out.write(help_text());
        return EXIT_ALL_SUCCEEDED;
      case Action::version:
        out.write(version_text());
        return EXIT_ALL_SUCCEEDED;
      case Action::run:
        break;
    }
    std::vector<std::string> paths = line.paths;
    for (const std::string& list_file : line.files_from) {
      try {
        for (std::string& path : read_path_list(list_file, line.nul_separated))
          paths.push_back(std::move(path));
      } catch (const std::runtime_error& e) {
        err.write(std::string(PROGRAM_NAME) + ": " + e.what() + "\n");
        return EXIT_USAGE;
      }
    }
    InputOptions options;
    options.skip_existing = line.skip_existing;
    options.settings = line.settings;
    options.output_folder = line.output_folder;
    InputList list = collect_inputs(paths, options);
    if (!line.output_folder.empty()) {
      if (const std::optional<std::string> conflict = copy_conflict(list)) {
        err.write(std::string(PROGRAM_NAME) + ": " + *conflict + "; nothing was written\n");
        return EXIT_USAGE;
      }
      make_copy_folders(list);
    }
    // An empty list is no error: run_batch() still reports the totals, and no file has failed.
    if (list.inputs.empty() && !line.quiet) {
      err.write(std::string(PROGRAM_NAME) + ": no files of supported kinds in the folders given\n");
    }
    return run_batch(line, list, out, err);
  } catch (const OutputError& e) {
    return output_failed(err, e.what());
  }
}

}  // namespace trelvo::cli
