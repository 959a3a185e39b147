// The batch run through a real window: the worker, row statuses, the whole log, the progress
// row, the closing dialog and the buttons, over real images and documents.
#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidgetItem>
#include <atomic>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "app/progress_bar.h"
#include "batch/batch_run.h"
#include "platform/file_io.h"
#include "platform/size_text.h"
#include "tests/app/window_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/single_file.h"
#include "tests/workspace/document_fixtures.h"
#include "tests/workspace/fake_dialogs.h"
#include "tests/workspace/file_drop_test.h"
#include "tests/workspace/in_process_batch.h"
#include "trelvo/engine/paths.h"
#include "workspace/batch_view.h"
#include "workspace/file_drop.h"
#include "workspace/file_list_panel.h"
#include "workspace/file_table.h"
#include "workspace/settings_card.h"

namespace trelvo::testing {
namespace {

// The log without what workers wrote on their standard error: a sanitizer build's report of a
// crash differs from run to run.
std::string without_worker_errors(const std::string& log) {
  // Goes line by line and puts the newline back after each, so a last line without one gains it.
  std::string kept;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(trelvo::WORKER_ERROR_PREFIX)) kept += line + "\n";
  }
  return kept;
}

// Keeps the sign of a small negative number: -0.04 comes out as "-0.0", the form a status has for
// a file that grew by a trace.
std::string one_decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// One call the worker made to the engine, with the engine's own log lines.
struct EngineCall {
  std::string path;
  int quality = 0;
  int max_size = 0;
  std::thread::id thread;
  // Filled while the engine runs, so a call that ends in an exception still has the lines written
  // before it.
  std::vector<std::string> lines;
  CompressionResult result;
};

// Stands between the worker and an engine (the real one unless replaced), recording each call.
// `before` runs on the worker ahead of call `i`.
class EngineRecorder {
 public:
  // The returned function holds `this`, so the recorder must outlive the batch that calls it. It
  // looks up `engine` and `before` at each call, which lets a test replace them after SetUp has
  // handed the function to the batch.
  Compressor compressor() {
    return [this](const std::string& path, int quality, int max_size, const LogCallback& log) {
      EngineCall call{path, quality, max_size, std::this_thread::get_id(), {}, {}};
      // A call is recorded when it ends, so this number is the call's own index as long as calls
      // do not overlap. Engines running side by side could get the same index.
      const std::size_t index = count();
      if (before) before(index);
      // Keeps each line and passes it on, so the window's log gets the same text as the record. It
      // refers to locals of this call and must not be kept by the engine after it returns.
      const LogCallback tee = [&](const std::string& line) {
        call.lines.push_back(line);
        log(line);
      };
      try {
        call.result = engine(path, quality, max_size, tee);
      } catch (...) {
        // A throwing engine is recorded too, with the default result, and the exception goes on to
        // the batch. That way calls() counts failed attempts as well.
        record(call);
        throw;
      }
      record(call);
      return call.result;
    };
  }

  // Hands out a copy made under the lock, so a test can go through it while the batch's thread
  // adds more calls.
  std::vector<EngineCall> calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

  // Both of these are read on the batch's thread without the lock, so set them before a run starts
  // and leave them alone until it ends.
  Compressor engine = one_thread_engine;
  std::function<void(std::size_t)> before;

 private:
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_.size();
  }
  void record(const EngineCall& call) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(call);
  }

  // Guards calls_ alone.
  std::mutex mu_;
  std::vector<EngineCall> calls_;
};

// The worker program this build made.
BatchOptions worker_options() {
  BatchOptions options;
  options.worker_program = TRELVO_WORKER_PROGRAM;
  return options;
}

// From the batch's thread: runs `look` on the UI thread once every event the batch handed over
// before has been applied, and waits for it.
void on_ui_thread(const BatchView& view, const std::function<void()>& look) {
  bool looked = false;
  while (!looked) {
    // The blocking call keeps this thread waiting until the lambda has run, which is why it may
    // refer to locals here. Calling this function from the UI thread itself would deadlock, as
    // that thread would wait for its own event loop.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          // With events still pending the window shows an older state than the batch has reached.
          // The lambda then leaves `looked` false and returns, which lets the UI thread apply them
          // before the loop asks again.
          if (view.has_pending_events()) return;
          look();
          looked = true;
        },
        Qt::BlockingQueuedConnection);
  }
}

// A window whose batch runs `recorder`'s engine inside the test process, with fake dialogs that
// answer from lists and keep what they were shown. A test calls list(), then start_run() or
// run_and_wait(), and compares statuses(), tooltips() and log(). Tests about worker processes
// replace the options before they start the run.
class BatchTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    dialogs = use_fake_dialogs(*app);
    app->batch().use_options(in_process_batches(recorder.compressor()));
  }

  void TearDown() override {
    // Comes before the window is taken down: when a failed assertion ends a test early, the engine
    // may still be waiting at the gate, and the batch's thread with it.
    release_engine();
    WindowTest::TearDown();
  }

  void release_engine() {
    // A promise takes its value once and throws at a second attempt. The flag lets a test open the
    // gate itself and TearDown call this again.
    if (!released_) {
      released_ = true;
      release_.set_value();
    }
  }
  // What the engines below answer: a copy of half its input's size.
  static CompressionResult halved_copy() {
    CompressionResult done;
    // These sizes give the texts the tests look for: 2048 to 1024 bytes reads "2.0 KB → 1.0 KB"
    // and "reduced 50.0%", whatever the size of the listed file.
    done.success = true;
    done.orig_size = 2048;
    done.new_size = 1024;
    done.output = "out";
    return done;
  }

  // An engine that succeeds once the test releases it.
  void hold_engine_until_released() {
    // A promise gives out its future once, so a test may call this one time at most. The shared
    // future stays ready after the release, so later files and later runs pass without waiting.
    recorder.engine = [gate = release_.get_future().share()](const std::string&, int, int,
                                                             const LogCallback&) {
      gate.wait();
      return halved_copy();
    };
  }

  // Lists `paths` as Add Files does, without looking at the disk; log() begins after the line
  // that writes.
  void list(const std::vector<std::string>& paths) {
    // The answer has to be in place before add_files() asks the fake dialog for it.
    dialogs->file_answers.push_back(paths);
    app->file_list().add_files();
    listing_log_size_ = log_lines().size();
  }

  void start_run() { QTest::mouseClick(button(RUN_BUTTON_NAME), Qt::LeftButton); }

  void run_and_wait() {
    start_run();
    // Waiting this way keeps the event loop turning, which the batch needs for its events to reach
    // the window. A timeout fails the test but returns from this helper alone, so the lines after
    // the call still run.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app->batch().batch_running(); }, 120000));
  }

  std::string image(const std::string& name, int width = 640, int height = 480) {
    const std::string path = dir.file(name);
    // The ending picks the format: ".png" gets a PNG, any other name a JPEG. The pictures are real
    // ones, so the real engine can read them too.
    if (name.ends_with(".png")) {
      write_bytes(path, png_picture(width, height));
    } else {
      write_bytes(path, jpeg_picture(width, height));
    }
    return path;
  }

  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (int r = 0; r < table()->topLevelItemCount(); ++r) {
      out.push_back(table()->topLevelItem(r)->text(kStatusColumn).toStdString());
    }
    return out;
  }

  // The tooltip of each row; every cell of a row shows the same.
  std::vector<std::string> tooltips() const {
    std::vector<std::string> out;
    for (int r = 0; r < table()->topLevelItemCount(); ++r) {
      const QTreeWidgetItem* row = table()->topLevelItem(r);
      // Starts at column 1, as column 0 is what the others are compared with. A cell that differs
      // fails the test without stopping it.
      for (int c = 1; c < table()->columnCount(); ++c) {
        EXPECT_EQ(row->toolTip(c), row->toolTip(0));
      }
      out.push_back(row->toolTip(0).toStdString());
    }
    return out;
  }

  // Starts at the last listing, not at the last run, so after a second run over the same list it
  // holds both runs one after the other.
  std::string log() const { return log_lines().substr(listing_log_size_); }

  std::vector<bool> buttons_enabled() const { return five_buttons_enabled(root); }

  TempDir dir;
  FakeDialogs* dialogs = nullptr;
  EngineRecorder recorder;

 private:
  std::size_t listing_log_size_ = 0;
  std::promise<void> release_;
  bool released_ = false;
};

// What the batch writes for one file, given what the engine did.
std::string file_block(std::size_t n, std::size_t total, const EngineCall& call) {
  // `n` counts from 1, as the log does: the second of eight files gives "[2/8]". The empty line in
  // front belongs to the block.
  std::string block = "\n[" + std::to_string(n) + "/" + std::to_string(total) +
                      "] Processing: " + std::string(fs_path(call.path).filename().string()) + "\n";
  for (const std::string& line : call.lines) block += line + "\n";
  const CompressionResult& r = call.result;
  if (r.success) {
    // A copy larger than its original gives a negative share here, as 1000 to 1500 bytes gives
    // "reduced -50.0%".
    block += "   -> Done: " + format_size(r.orig_size) + " → " + format_size(r.new_size) +
             " (reduced " + one_decimal(percent_reduced(r.orig_size, r.new_size)) + "%)\n";
  } else {
    // value() throws when a failed result has no message, so each failed call passed in must carry
    // one.
    block += "   -> ERROR: " + r.error.value() + "\n";
  }
  return block;
}

// Takes its expectations from the engine itself: each file is first compressed in this process,
// and log, statuses, tooltips and totals are worked out from those results. A change in the
// engine's output sizes therefore leaves the test valid, while a difference between the worker
// processes and a direct call makes it fail.
TEST_F(BatchTest, RunsEveryRouteInWorkerProcessesAndLogsAsOneFileAfterAnother) {
  const std::string photo = image("photo.jpg", 1600, 1200);
  const std::string diagram = image("diagram.png", 900, 700);
  const std::string report = dir.file("report.pdf");
  write_pdf_with_jpeg(report, jpeg_picture(1400, 1000));
  const std::string letter = dir.file("letter.docx");
  write_package(letter, {{"[Content_Types].xml", "<Types/>"},
                         {"word/document.xml", "<document/>"},
                         {"word/media/image1.png", png_picture(500, 400)},
                         {"word/media/image2.jpeg", jpeg_picture(1500, 1100)}});
  const std::string legacy = dir.file("legacy.doc");
  write_bytes(legacy, "not a Word document");
  const std::string broken = dir.file("broken.jpg");
  write_bytes(broken, "no picture in here");
  // The fault-injecting worker takes this name as a request to crash in the middle of the file.
  const std::string crashing = dir.file("trelvo-test-crash.jpg");
  write_bytes(crashing, "");
  const std::string notes = dir.file("notes.txt");
  write_bytes(notes, "text");
  const std::vector<std::string> paths = {photo,  diagram, report,   letter,
                                          legacy, broken,  crashing, notes};

  // What one file after another in this process makes of them, the crash aside.
  std::vector<EngineCall> reference;
  for (const std::string& path : paths) {
    // 60 and 1280 are the quality and size limit the window has while nobody touches its settings,
    // and the run below uses them. Should those defaults change, these numbers must follow.
    EngineCall call{path, 60, 1280, {}, {}, {}};
    if (path == crashing) {
      // A crash cannot be played through in this process without ending the test, so the message
      // expected from the batch is written by hand.
      call.result.error = "the image library crashed while reading this file";
    } else {
      call.result = compress_single_file(
          path, 60, 1280, [&](const std::string& line) { call.lines.push_back(line); });
      // Removes the reference's copy, so that a copy found after the run was made by the batch.
      if (call.result.output) std::filesystem::remove(fs_path(*call.result.output));
    }
    reference.push_back(call);
  }

  BatchOptions options = worker_options();
  options.worker_program = TRELVO_FAULT_WORKER_PROGRAM;
  app->batch().use_options(options);
  list(paths);
  run_and_wait();

  std::string expected = "\n=== STARTING TO PROCESS 8 FILE(S) ===\n";
  std::vector<std::string> expected_statuses;
  std::vector<std::string> expected_tooltips;
  std::size_t succeeded = 0;
  std::uint64_t original_sum = 0;
  std::uint64_t compressed_sum = 0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const EngineCall& call = reference[i];
    expected += file_block(i + 1, reference.size(), call);
    if (call.result.success) {
      ++succeeded;
      original_sum += call.result.orig_size;
      compressed_sum += call.result.new_size;
      expected_statuses.push_back(
          "✅ Reduced " + one_decimal(percent_reduced(call.result.orig_size, call.result.new_size)) +
          "%");
      // The sizes are unsigned, so this difference holds just for copies smaller than their
      // originals. The fixtures are pictures that shrink; for a copy that grew, the window words
      // the tooltip differently.
      expected_tooltips.push_back(format_size(call.result.orig_size) + " → " +
                                  format_size(call.result.new_size) + ", saved " +
                                  format_size(call.result.orig_size - call.result.new_size));
      // The copy the log speaks of is on the disk, of the size it says.
      const std::string copy = output_path_for(call.path);
      ASSERT_TRUE(file_exists(copy)) << copy;
      EXPECT_EQ(file_size_of(copy), call.result.new_size) << copy;
    } else {
      expected_statuses.push_back("❌ Error");
      expected_tooltips.push_back(call.result.error.value());
    }
  }
  // Images, the PDF and the package come out; the rest fail with their reasons.
  EXPECT_EQ(succeeded, 4u);
  // Index 7 is notes.txt, the last of `paths`; reordering that list means changing this line.
  EXPECT_EQ(reference[7].result.error, "Format '.txt' is not supported");
  const std::size_t failed = paths.size() - succeeded;
  expected += "\n=== ALL DONE ===\n[-] Success: 4/8 file(s)\n[-] Failed: 4/8 file(s)\n";
  expected += "[-] Total original size: " + format_size(original_sum) + "\n";
  expected += "[-] Total compressed size: " + format_size(compressed_sum) + "\n";
  EXPECT_EQ(without_worker_errors(log()), expected);
  EXPECT_EQ(statuses(), expected_statuses);
  EXPECT_EQ(tooltips(), expected_tooltips);
  // Covers the crashed worker as well: a file broken off in the middle must leave no temporary
  // behind in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }

  ASSERT_EQ(dialogs->messages.size(), 1u);
  const ShownMessage& summary = dialogs->messages[0];
  EXPECT_EQ(summary.kind, MessageKind::kInformation);
  EXPECT_EQ(summary.title, QStringLiteral("Complete"));
  EXPECT_EQ(summary.text.toStdString(),
            "Finished processing 8 file(s)!\n\n• Success: 4 file(s)\n• Failed: " +
                std::to_string(failed) + " file(s)\n• Copies made: 4 file(s)" +
                "\n\n• Total original size: " + format_size(original_sum) +
                "\n• Total compressed size: " + format_size(compressed_sum) +
                "\n• Total saved: " + format_size(original_sum - compressed_sum) +
                "\n\nNew files are saved in the same folder as the originals (suffix "
                "\"_compressed\").");
  // The folder of the first copy made, the first file's.
  EXPECT_EQ(dialogs->summary_folders, std::vector<std::string>{dir.path().string()});
  // The five buttons stay disabled while the summary is open and come back after it.
  EXPECT_EQ(summary.buttons_enabled, std::vector<bool>(5, false));
  EXPECT_EQ(buttons_enabled(), std::vector<bool>(5, true));
  // The list is kept after a run, so the button counts the same eight files again.
  EXPECT_EQ(button(RUN_BUTTON_NAME)->text(), QStringLiteral("▶   START COMPRESSING 8 FILES"));
  EXPECT_EQ(progress_bar()->percent(), 100.0);
  EXPECT_EQ(progress_label()->text().toStdString(),
            "Processed 8/8 file(s), saved " + format_size(original_sum - compressed_sum));
}

// Workers run side by side: the rows and the progress row follow each file as it finishes,
// while the log waits for the slow first file and reads as if one file came after another.
TEST_F(BatchTest, ProgressMovesPastASlowFirstFileAndTheLogKeepsListOrder) {
  // The fault worker takes this name as a request to hang until its silence bound ends it.
  const std::string slow = dir.file("trelvo-test-hang.jpg");
  write_bytes(slow, "a test request");
  const std::vector<std::string> paths = {slow, image("a.jpg"), image("b.png")};
  BatchOptions options = worker_options();
  // One worker per file, so the hanging one does not hold up the other two.
  options.workers = 3;
  options.silence_limit_seconds = 4;
  // With nothing added per MiB the bound is the plain 4 seconds that the expected log line names.
  // Both pictures have to finish within that time, or the checks in between would no longer find
  // the first row processing.
  options.silence_limit_seconds_per_mib = 0;
  options.worker_program = TRELVO_FAULT_WORKER_PROGRAM;
  app->batch().use_options(options);
  list(paths);
  start_run();
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return progress_label()->text().startsWith("Processed 2/3 file(s), saved "); },
      60000));
  EXPECT_EQ(progress_bar()->percent(), 2.0 / 3.0 * 100.0);
  const std::vector<std::string> meanwhile = statuses();
  EXPECT_EQ(meanwhile[0], "⏳ Processing...");
  EXPECT_TRUE(meanwhile[1].starts_with("✅ Reduced ")) << meanwhile[1];
  EXPECT_TRUE(meanwhile[2].starts_with("✅ Reduced ")) << meanwhile[2];
  // The second file has ended by now, yet its block must not show before the first file's block is
  // complete.
  EXPECT_EQ(log().find("[2/3]"), std::string::npos) << log();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !app->batch().batch_running(); }, 60000));

  const std::string text = log();
  const std::size_t first = text.find("[1/3] Processing: trelvo-test-hang.jpg\n");
  const std::size_t timed_out = text.find("   -> ERROR: timed out: no progress for 4 s\n");
  const std::size_t second = text.find("[2/3] Processing: a.jpg\n");
  const std::size_t third = text.find("[3/3] Processing: b.png\n");
  EXPECT_TRUE(first < timed_out && timed_out < second && second < third) << text;
  EXPECT_EQ(statuses()[0], "❌ Error");
  EXPECT_TRUE(progress_label()->text().startsWith("Processed 3/3 file(s), saved "));
  for (const std::string& path : paths) std::filesystem::remove(fs_path(output_path_for(path)));
}

// The path names nothing in the fresh folder, so the run fails before it reports a file. That is
// why the log has no "[1/1]" block, the row is still Pending and an error dialog takes the place
// of the summary.
TEST_F(BatchTest, AWorkerProgramThatCannotStartEndsTheRunThroughTheCatchAll) {
  BatchOptions options = worker_options();
  options.worker_program = dir.file("no such worker");
  app->batch().use_options(options);
  list({image("a.jpg")});
  run_and_wait();
  ASSERT_EQ(dialogs->messages.size(), 1u);
  EXPECT_EQ(dialogs->messages[0].kind, MessageKind::kError);
  EXPECT_EQ(dialogs->messages[0].title, QStringLiteral("Operation Error"));
  const std::string text = log();
  EXPECT_TRUE(text.starts_with("\n=== STARTING TO PROCESS 1 FILE(S) ===\n[SYSTEM ERROR] ")) << text;
  // One newline each for the empty line, the heading and the error, so nothing may follow the
  // error and its message must fit on one line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(buttons_enabled(), std::vector<bool>(5, true));
  EXPECT_EQ(statuses(), std::vector<std::string>{"Pending"});
}

// Looks at the window ahead of each engine call, when exactly the earlier files are finished.
// Three files give three looks, with the bar at 0, one third and two thirds of 100; the full bar
// is checked after the run.
TEST_F(BatchTest, ProgressStandsAtEachThirdAndASecondRunStartsFromZero) {
  list({image("a.jpg"), image("b.png"), image("c.jpg")});
  struct Seen {
    double percent;
    std::string label;
    std::vector<std::string> statuses;
  };
  std::vector<Seen> seen;
  recorder.before = [&](std::size_t) {
    // `seen` needs no lock: it grows on the UI thread while the batch's thread waits, and the test
    // reads it on the UI thread after the run.
    on_ui_thread(app->batch(), [&] {
      seen.push_back(
          {progress_bar()->percent(), progress_label()->text().toStdString(), statuses()});
    });
  };

  run_and_wait();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].percent, 0.0);
  EXPECT_EQ(seen[0].label, "Processed 0/3 file(s)");
  EXPECT_EQ(seen[0].statuses, (std::vector<std::string>{"⏳ Processing...", "Pending", "Pending"}));
  // The comparison of doubles is exact, so the expected value is calculated as a division and a
  // multiplication instead of being written as a rounded decimal.
  EXPECT_EQ(seen[1].percent, 1.0 / 3.0 * 100.0);
  const std::vector<EngineCall> calls = recorder.calls();
  ASSERT_EQ(calls.size(), 3u);
  // Adds up bytes and formats the sum once. Adding sizes already rounded for display could end in
  // a different last digit.
  const auto saved_by = [&](std::size_t files) {
    std::uint64_t saved = 0;
    for (std::size_t i = 0; i < files; ++i) {
      saved += calls[i].result.orig_size - calls[i].result.new_size;
    }
    return format_size(saved);
  };
  EXPECT_EQ(seen[1].label, "Processed 1/3 file(s), saved " + saved_by(1));
  EXPECT_TRUE(seen[1].statuses[0].starts_with("✅ Reduced "));
  EXPECT_EQ(seen[1].statuses[1], "⏳ Processing...");
  EXPECT_EQ(seen[2].percent, 2.0 / 3.0 * 100.0);
  EXPECT_EQ(seen[2].label, "Processed 2/3 file(s), saved " + saved_by(2));
  EXPECT_EQ(progress_bar()->percent(), 100.0);
  EXPECT_EQ(progress_label()->text().toStdString(), "Processed 3/3 file(s), saved " + saved_by(3));
  // Nothing failed: no Failed line in the log, but the summary still names none.
  EXPECT_EQ(log().find("[-] Failed"), std::string::npos);
  ASSERT_EQ(dialogs->messages.size(), 1u);
  EXPECT_NE(dialogs->messages[0].text.indexOf("• Failed: 0 file(s)"), -1);
  const std::vector<std::string> first_results = statuses();

  // The same list again: earlier results show until the worker reaches each row, and the bar
  // and its label start again at 0 together.
  seen.clear();
  // The second run's text is expected right behind this one, since log() still starts at the same
  // listing.
  const std::string first_log = log();
  run_and_wait();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].percent, 0.0);
  EXPECT_EQ(seen[0].label, "Processed 0/3 file(s)");
  // Just the row under way has changed; the other two still show what the first run gave them.
  EXPECT_EQ(seen[0].statuses,
            (std::vector<std::string>{"⏳ Processing...", first_results[1], first_results[2]}));
  EXPECT_TRUE(log().starts_with(first_log + "\n=== STARTING TO PROCESS 3 FILE(S) ===\n"));
}

// Feeds the batch made-up results and compares the complete texts, so rounding, signs and totals
// are checked against written numbers and not against the functions that format them.
TEST_F(BatchTest, ResultsBecomeStatusesLogLinesAndSums) {
  struct Outcome {
    std::optional<CompressionResult> result;  // none: the engine call throws
  };
  const auto ok = [](std::uint64_t orig, std::uint64_t now) {
    CompressionResult r;
    r.success = true;
    r.orig_size = orig;
    r.new_size = now;
    r.output = "copy";
    return r;
  };
  CompressionResult failed_after_reading;
  // A failure that already knows its input's size must stay out of the totals. The four successes
  // add up to 3156728 bytes, or 3.01 MB; with these 5000 bytes the line would read 3.02 MB.
  failed_after_reading.orig_size = 5000;
  failed_after_reading.error = "disk full\nsecond line";
  // In list order: growth of 0.04%, shown as -0.0%; an empty file, where the share must come out
  // as 0.0% and not as a division by zero; growth by half; a failure with a message of two lines;
  // an exception from the engine; and 3 MB down to 1 MB, a reduction of 66.7%.
  const std::vector<Outcome> outcomes = {{ok(10000, 10004)}, {ok(0, 0)},
                                         {ok(1000, 1500)},   {failed_after_reading},
                                         {std::nullopt},     {ok(3 * 1048576, 1048576)}};
  recorder.engine = [&](const std::string& path, int, int, const LogCallback&) {
    // The last letter of the path is the index, so "c" gets outcome 2. The listed names have to
    // run from "a" to "f" for this to stay in range.
    const Outcome& outcome = outcomes[static_cast<std::size_t>(path.back() - 'a')];
    if (!outcome.result) throw std::runtime_error("boom");
    return *outcome.result;
  };
  list({"a", "b", "c", "d", "e", "f"});

  run_and_wait();
  EXPECT_EQ(statuses(),
            (std::vector<std::string>{"✅ Reduced -0.0%", "✅ Reduced 0.0%", "✅ Reduced -50.0%",
                                      "❌ Error", "❌ Error", "✅ Reduced 66.7%"}));
  EXPECT_EQ(log(),
            "\n=== STARTING TO PROCESS 6 FILE(S) ===\n"
            "\n[1/6] Processing: a\n   -> Done: 9.8 KB → 9.8 KB (reduced -0.0%)\n"
            "\n[2/6] Processing: b\n   -> Done: 0.0 KB → 0.0 KB (reduced 0.0%)\n"
            "\n[3/6] Processing: c\n   -> Done: 1.0 KB → 1.5 KB (reduced -50.0%)\n"
            "\n[4/6] Processing: d\n   -> ERROR: disk full\nsecond line\n"
            "\n[5/6] Processing: e\n   -> ERROR: boom\n"
            "\n[6/6] Processing: f\n   -> Done: 3.00 MB → 1.00 MB (reduced 66.7%)\n"
            "\n=== ALL DONE ===\n[-] Success: 4/6 file(s)\n[-] Failed: 2/6 file(s)\n"
            "[-] Total original size: 3.01 MB\n[-] Total compressed size: 1.01 MB\n");
  // A failed row tells why when the pointer rests on it; the others give both sizes and the
  // difference, and the progress row what all of them saved together.
  EXPECT_EQ(tooltips(), (std::vector<std::string>{
                            "9.8 KB → 9.8 KB, grew by 0.0 KB", "0.0 KB → 0.0 KB, saved 0.0 KB",
                            "1.0 KB → 1.5 KB, grew by 0.5 KB", "disk full\nsecond line", "boom",
                            "3.00 MB → 1.00 MB, saved 2.00 MB"}));
  // The successes go from 3156728 to 1060080 bytes, which is 2096648 saved and reads as 2.00 MB.
  // Files that grew are taken off the sum.
  EXPECT_EQ(progress_label()->text(), QStringLiteral("Processed 6/6 file(s), saved 2.00 MB"));

  // The results stay while the list stays the same, also through a rebuild.
  const std::vector<std::string> results = statuses();
  // Both names are listed already, so this adds nothing while still going through the steps of
  // adding files.
  dialogs->file_answers.push_back({"c", "a"});
  QTest::mouseClick(button(ADD_FILES_BUTTON_NAME), Qt::LeftButton);
  EXPECT_EQ(statuses(), results);
  // Row 4 is "e", whose engine call threw; the exception's text serves as its reason.
  EXPECT_EQ(tooltips()[4], "boom");
  // Once it changes, every row is Pending again and no tooltip is left.
  dialogs->file_answers.push_back({"g"});
  QTest::mouseClick(button(ADD_FILES_BUTTON_NAME), Qt::LeftButton);
  EXPECT_EQ(statuses(), std::vector<std::string>(7, "Pending"));
  EXPECT_EQ(tooltips(), std::vector<std::string>(7, ""));
}

// Neither path exists, and listing does not look at the disk, so the real engine is what fails on
// them. With no success the sums stay at zero and are still written out.
TEST_F(BatchTest, AllFailedShowsZeroSums) {
  list({dir.file("missing.jpg"), dir.file("gone.pdf")});
  run_and_wait();
  EXPECT_EQ(statuses(), (std::vector<std::string>{"❌ Error", "❌ Error"}));
  const std::string text = log();
  EXPECT_TRUE(
      text.ends_with("\n=== ALL DONE ===\n[-] Success: 0/2 file(s)\n"
                     "[-] Failed: 2/2 file(s)\n[-] Total original size: 0.0 KB\n"
                     "[-] Total compressed size: 0.0 KB\n"))
      << text;
  ASSERT_EQ(dialogs->messages.size(), 1u);
  // Without a copy the "Copies made" line is left out, and the closing sentence says that there
  // are no new files.
  EXPECT_EQ(dialogs->messages[0].text.toStdString(),
            "Finished processing 2 file(s)!\n\n• Success: 0 file(s)\n• Failed: 2 file(s)\n\n"
            "• Total original size: 0.0 KB\n• Total compressed size: 0.0 KB\n"
            "• Total saved: 0.0 KB\n\nNo new files were made.");
  // The summary still opens once, with an empty folder because there is no copy to show.
  EXPECT_EQ(dialogs->summary_folders, std::vector<std::string>{""});
}

// The engine answers "second" with neither success nor a message. Reading the absent message
// throws std::bad_optional_access, and that ends the whole run, unlike an exception from the
// engine call, which fails one file.
TEST_F(BatchTest, AnErrorOutsideTheEngineCallEndsTheRunThroughTheCatchAll) {
  // A failed record without a message breaks the engine's contract; the worker's own handling of
  // it is what fails.
  recorder.engine = [](const std::string& path, int, int, const LogCallback& log) {
    log("   working");
    CompressionResult r;
    if (path == "first") {
      r.success = true;
      r.orig_size = 2048;
      r.new_size = 1024;
    }
    return r;
  };
  list({"first", "second", "third"});
  // Gives the third row an earlier result. If the row still reads 1.0% after the broken run, the
  // window has shown nothing of that file.
  app->file_list().set_row_status(2, QStringLiteral("✅ Reduced 1.0%"));

  run_and_wait();
  // The wording of this exception belongs to the standard library, so it is taken from an object
  // of the same type and not written out.
  const std::string message = std::bad_optional_access().what();
  // The batch does not wait for the window, so it may have come to the third file meanwhile;
  // the window shows nothing of it.
  EXPECT_GE(recorder.calls().size(), 2u);
  // Lines the second file logged before the error are kept, and the error follows them directly.
  // There is no "ALL DONE" part with totals.
  EXPECT_EQ(log(),
            "\n=== STARTING TO PROCESS 3 FILE(S) ===\n"
            "\n[1/3] Processing: first\n   working\n   -> Done: 2.0 KB → 1.0 KB (reduced 50.0%)\n"
            "\n[2/3] Processing: second\n   working\n[SYSTEM ERROR] " +
                message + "\n");
  // The row under way when the run broke off stays at "Processing...", as no result came for it.
  EXPECT_EQ(statuses(),
            (std::vector<std::string>{"✅ Reduced 50.0%", "⏳ Processing...", "✅ Reduced 1.0%"}));
  ASSERT_EQ(dialogs->messages.size(), 1u);
  const ShownMessage& shown = dialogs->messages[0];
  EXPECT_EQ(shown.kind, MessageKind::kError);
  EXPECT_EQ(shown.title, QStringLiteral("Operation Error"));
  EXPECT_EQ(shown.text.toStdString(), "An unexpected error occurred:\n" + message);
  EXPECT_EQ(shown.buttons_enabled, std::vector<bool>(5, false));
  EXPECT_EQ(buttons_enabled(), std::vector<bool>(5, true));
  // The bar stays where the one finished file of three had brought it.
  EXPECT_EQ(progress_bar()->percent(), 1.0 / 3.0 * 100.0);
}

// Calls the method itself instead of clicking Run, so the warning is checked whatever state the
// button is in.
TEST_F(BatchTest, EmptyListOnlyWarns) {
  app->batch().start_batch_thread();
  ASSERT_EQ(dialogs->messages.size(), 1u);
  EXPECT_EQ(dialogs->messages[0].kind, MessageKind::kWarning);
  EXPECT_EQ(dialogs->messages[0].title, QStringLiteral("No files"));
  EXPECT_EQ(dialogs->messages[0].text,
            QStringLiteral("Please add at least 1 file or 1 folder to get started."));
  EXPECT_EQ(buttons_enabled(), (std::vector<bool>{false, true, true, true, true}));
  EXPECT_FALSE(app->batch().batch_running());
  // Nothing was listed in this test, so log() begins at the very start and the whole log has to be
  // empty.
  EXPECT_TRUE(log().empty());
}

// Changes everything the window lets through while the first of two files is held in the engine.
// The first run must show no trace of it; a second run must use the new settings. The listed files
// need not exist, since the replaced engine does not open them.
TEST_F(BatchTest, WhileRunningTheListIsFrozenAndTheSettingsApplyNextTime) {
  hold_engine_until_released();
  list({dir.file("one.jpg"), dir.file("two.jpg")});
  QPushButton* run = button(RUN_BUTTON_NAME);
  const QPoint inside(4, run->height() / 2);
  QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  // The event is sent by hand, so the button takes on its pointer face without a real pointer
  // being moved.
  QApplication::sendEvent(run, &enter);
  start_run();
  // From here on the run stays at its first file until release_engine(), so the checks below
  // cannot race with its end.
  ASSERT_TRUE(QTest::qWaitFor([this] { return statuses()[0] == "⏳ Processing..."; }, 10000));

  EXPECT_EQ(buttons_enabled(), std::vector<bool>(5, false));
  EXPECT_TRUE(named<QSlider>(QUALITY_SLIDER_NAME)->isEnabled());
  EXPECT_TRUE(named<QComboBox>(SIZE_LIMIT_NAME)->isEnabled());
  // Disabled, it looks so, whatever face the pointer gave it.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(run, &leave);
  EXPECT_EQ(shown_at(run, inside), QColor("#86b886"));

  table()->setFocus();
  table()->topLevelItem(1)->setSelected(true);
  // The row is selected and the table has the focus, so nothing but the running batch keeps Delete
  // from removing it.
  QTest::keyClick(table(), Qt::Key_Delete);
  EXPECT_EQ(app->file_list().files().size(), 2u);
  named<QSlider>(QUALITY_SLIDER_NAME)->setValue(30);
  named<QComboBox>(SIZE_LIMIT_NAME)->setCurrentIndex(3);
  EXPECT_EQ(named<QLabel>(QUALITY_LABEL_NAME)->text(), QStringLiteral("30%"));

  release_engine();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !app->batch().batch_running(); }, 10000));
  // The second file starts after the slider and the size limit were changed and still has to get
  // 60 and 1280: a run keeps the settings it was started with.
  for (const EngineCall& call : recorder.calls()) {
    EXPECT_EQ(call.quality, 60);
    EXPECT_EQ(call.max_size, 1280);
  }
  EXPECT_EQ(shown_at(run, inside), QColor("#0e6b0e"));
  QApplication::sendEvent(run, &leave);
  EXPECT_EQ(shown_at(run, inside), QColor(app->theme().success_color));

  // The gate stays open once released, so this run passes through the same engine without waiting.
  run_and_wait();
  const std::vector<EngineCall> calls = recorder.calls();
  // Two files in each of two runs; calls[3] is the last file of the second run.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3].quality, 30);
  // 1024 is the limit behind index 3 of the size box, chosen during the first run.
  EXPECT_EQ(calls[3].max_size, 1024);

  // Idle again: Delete removes the selected row.
  table()->topLevelItem(1)->setSelected(true);
  table()->setFocus();
  QTest::keyClick(table(), Qt::Key_Delete);
  EXPECT_EQ(app->file_list().files().size(), 1u);
}

// Asks for the stop while the first file is held in the engine and opens the gate afterwards. In
// this order the second file cannot have started before the request, so the counts below are the
// same each time.
TEST_F(BatchTest, StopLetsTheFileUnderWayFinishAndSaysHowFarItGot) {
  hold_engine_until_released();
  list({dir.file("one.jpg"), dir.file("two.jpg"), dir.file("three.jpg")});
  EXPECT_FALSE(button(STOP_BUTTON_NAME)->isVisible());
  root.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
  start_run();
  ASSERT_TRUE(QTest::qWaitFor([this] { return statuses()[0] == "⏳ Processing..."; }, 10000));
  EXPECT_TRUE(button(STOP_BUTTON_NAME)->isVisible());
  EXPECT_FALSE(button(RUN_BUTTON_NAME)->isEnabled());

  // The request leaves the run going: the button says so and is disabled, which rules out a second
  // click while the file under way finishes.
  QTest::keyClick(table(), Qt::Key_Escape);
  EXPECT_EQ(button(STOP_BUTTON_NAME)->text(), QStringLiteral("Stopping..."));
  EXPECT_FALSE(button(STOP_BUTTON_NAME)->isEnabled());
  release_engine();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !app->batch().batch_running(); }, 10000));

  // The engine was called for one.jpg alone; the other two rows are Pending, neither failed nor
  // skipped.
  EXPECT_EQ(recorder.calls().size(), 1u);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"✅ Reduced 50.0%", "Pending", "Pending"}));
  EXPECT_TRUE(
      log().ends_with("\n[1/3] Processing: one.jpg\n"
                      "   -> Done: 2.0 KB → 1.0 KB (reduced 50.0%)\n"
                      "\n=== STOPPED ===\n[-] Processed: 1/3 file(s)\n"
                      "[-] Success: 1/3 file(s)\n[-] Total original size: 2.0 KB\n"
                      "[-] Total compressed size: 1.0 KB\n"))
      << log();
  ASSERT_EQ(dialogs->messages.size(), 1u);
  EXPECT_EQ(dialogs->messages[0].title, QStringLiteral("Stopped"));
  EXPECT_TRUE(dialogs->messages[0].text.startsWith(
      QStringLiteral("Stopped after processing 1 of 3 file(s).\n\n• Success: 1 file(s)\n")));
  EXPECT_FALSE(button(STOP_BUTTON_NAME)->isVisible());
  EXPECT_EQ(buttons_enabled(), std::vector<bool>(5, true));
  // A stopped run leaves the bar at the share it reached, one file of three, without filling or
  // clearing it.
  EXPECT_EQ(progress_bar()->percent(), 1.0 / 3.0 * 100.0);

  // The Stop button does the same as Esc; idle, Esc does nothing.
  QTest::keyClick(table(), Qt::Key_Escape);
  EXPECT_EQ(dialogs->messages.size(), 1u);
}

// The summary counts each kind of outcome from the results; a count of none is left out.
TEST_F(BatchTest, TheSummaryCountsCopiesMadeLargerKeptAboveTargetAndFailed) {
  // `kept` marks a result that stays with the original file, and `missed_by` is the number of
  // bytes above the target size, 0 when it was met. Every result names the same copy, which need
  // not exist.
  const auto ok = [this](std::uint64_t orig, std::uint64_t size, bool kept,
                         std::uint64_t missed_by) {
    CompressionResult r;
    r.success = true;
    r.orig_size = orig;
    r.new_size = size;
    r.kept_original = kept;
    r.target_missed_by = missed_by;
    r.output = dir.file("copies/x_compressed.jpg");
    return r;
  };
  CompressionResult failed;
  failed.error = "broken";
  // The kinds overlap, and a file counts in each that fits. "a", "b" and "d" made copies, "b" is
  // larger than its original, "c" and "e" were kept, and "d" and "e" missed the target. So "e"
  // counts as kept and as above the target.
  const std::vector<CompressionResult> outcomes = {
      ok(4096, 1024, false, 0),    ok(1024, 2048, false, 0),  ok(1024, 1024, true, 0),
      ok(8192, 4096, false, 1000), ok(2048, 2048, true, 500), failed};
  recorder.engine = [&](const std::string& path, int, int, const LogCallback&) {
    return outcomes[static_cast<std::size_t>(path.back() - 'a')];
  };
  list({"a", "b", "c", "d", "e", "f"});
  run_and_wait();
  ASSERT_EQ(dialogs->messages.size(), 1u);
  // The five successes add up to 16384 bytes before and 10240 after, which gives 16.0 KB, 10.0 KB
  // and 6.0 KB saved. The failed file adds nothing.
  EXPECT_EQ(dialogs->messages[0].text.toStdString(),
            "Finished processing 6 file(s)!\n\n• Success: 5 file(s)\n• Failed: 1 file(s)\n"
            "• Copies made: 3 file(s)\n• Larger than the original: 1 file(s)\n"
            "• Kept as the original, no copy was smaller: 2 file(s)\n"
            "• Above the target size: 2 file(s)\n\n"
            "• Total original size: 16.0 KB\n• Total compressed size: 10.0 KB\n"
            "• Total saved: 6.0 KB\n\n"
            "New files are saved in the same folder as the originals (suffix \"_compressed\").");
  // "Show in Folder" opens the folder of the first copy.
  EXPECT_EQ(dialogs->summary_folders, std::vector<std::string>{dir.file("copies")});
}

// Each row shows its copy's size and the share saved beside its status, and its menu shows the
// folder of its copy, or of the file itself while it has none.
TEST_F(BatchTest, RowsShowTheCopysSizeAndShareSavedAndTheirMenuShowsItsFolder) {
  recorder.engine = [this](const std::string& path, int, int, const LogCallback&) {
    CompressionResult r;
    // The second file fails and so has no copy; its size and share cells must stay empty, and its
    // menu has to fall back on the file itself.
    if (path.ends_with("b")) {
      r.error = "broken";
      return r;
    }
    r.success = true;
    r.orig_size = 4096;
    r.new_size = 1024;
    r.output = dir.file("copies/a_compressed");
    return r;
  };
  list({dir.file("a"), dir.file("b")});
  run_and_wait();
  const auto cells = [this](int row) {
    QTreeWidgetItem* item = table()->topLevelItem(row);
    return std::vector<std::string>{item->text(kNewSizeColumn).toStdString(),
                                    item->text(kSavedColumn).toStdString(),
                                    item->text(kStatusColumn).toStdString()};
  };
  // 1024 of 4096 bytes are left, so three quarters are saved.
  EXPECT_EQ(cells(0), (std::vector<std::string>{"1.0 KB", "75.0%", "✅ Reduced 75.0%"}));
  EXPECT_EQ(cells(1), (std::vector<std::string>{"", "", "❌ Error"}));

  const auto choose_show_in_folder = [this](int row) {
    const QPoint at = table()->visualItemRect(table()->topLevelItem(row)).center();
    // Set up before the signal is sent, because an open menu can hold the call in an event loop of
    // its own. The timer then fires inside that loop and picks the entry by keyboard, which closes
    // the menu and lets the call return.
    QTimer::singleShot(0, [] {
      // Null when no menu came up. The assertion then leaves this lambda alone, and the comparison
      // of shown folders at the end fails as well.
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      ASSERT_EQ(menu->actions().size(), 1);
      EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Show in Folder"));
      QTest::keyClick(menu, Qt::Key_Down);
      QTest::keyClick(menu, Qt::Key_Return);
    });
    Q_EMIT table()->customContextMenuRequested(at);
  };
  choose_show_in_folder(0);
  choose_show_in_folder(1);
  EXPECT_EQ(dialogs->shown_in_folder,
            (std::vector<std::string>{dir.file("copies/a_compressed"), dir.file("b")}));
}

TEST_F(BatchTest, ClearAllAfterARunEmptiesTheProgressRow) {
  hold_engine_until_released();
  // Opens the gate before the run starts. What remains is an engine that answers at once with
  // fixed sizes, so the label can be compared with "saved 1.0 KB" whatever the picture weighs.
  release_engine();
  list({image("a.jpg")});
  run_and_wait();
  EXPECT_EQ(progress_label()->text(), QStringLiteral("Processed 1/1 file(s), saved 1.0 KB"));
  QTest::mouseClick(button(CLEAR_BUTTON_NAME), Qt::LeftButton);
  EXPECT_EQ(progress_label()->text(), QString());
  // The finished run had left the bar at 100, so clearing the list has to reset it along with the
  // label.
  EXPECT_EQ(progress_bar()->percent(), 0.0);
}

// The desktop hears of a run that took a while and ended while another window was active; of a
// quick one it does not.
TEST_F(BatchTest, ALongRunThatEndsWhileTheWindowIsInTheBackgroundTellsTheDesktop) {
  QWidget elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  // The test window must really have lost the activation before the run starts, or the missing
  // notification of the quick run would prove nothing about its length.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
  ASSERT_FALSE(root.isActiveWindow());
  // Atomic because the engine reads it on the batch's thread while the test sets it on its own.
  std::atomic<int> hold_ms = 0;
  recorder.engine = [&hold_ms](const std::string&, int, int, const LogCallback&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms.load()));
    return halved_copy();
  };
  list({image("a.jpg"), "b"});
  run_and_wait();
  EXPECT_TRUE(dialogs->notifications.empty());

  // Holds each of the two files for 2.2 seconds, which makes this run count as a long one. Each
  // saves 1024 bytes, hence the 2.0 KB in the text.
  hold_ms = 2200;
  run_and_wait();
  ASSERT_EQ(dialogs->notifications.size(), 1u);
  EXPECT_EQ(dialogs->notifications[0],
            QStringLiteral("Trelvo: the batch has ended\n"
                           "Finished 2 file(s): 2 succeeded, 0 failed; saved 2.0 KB."));
}

// The fake dialog is given no answer to confirm with, so the question counts as declined: the
// window stays open and the held file goes on to its normal end.
TEST_F(BatchTest, ClosingDuringTheBatchAsksAndKeepsRunningUnlessToldToStop) {
  hold_engine_until_released();
  list({image("a.jpg")});
  start_run();
  ASSERT_TRUE(app->batch().batch_running());
  // Ctrl+Q closes as the window's own close control does.
  QTest::keyClick(&root, Qt::Key_Q, Qt::ControlModifier);
  ASSERT_EQ(dialogs->questions.size(), 1u);
  EXPECT_EQ(dialogs->questions[0].title, QStringLiteral("Stop and quit?"));
  EXPECT_EQ(dialogs->questions[0].confirm, QStringLiteral("Stop and Quit"));
  EXPECT_TRUE(root.isVisible());
  EXPECT_TRUE(app->batch().batch_running());

  release_engine();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !app->batch().batch_running(); }, 10000));
  EXPECT_EQ(statuses(), std::vector<std::string>{"✅ Reduced 50.0%"});
  // Idle, the window closes without a question.
  EXPECT_TRUE(root.close());
  // Still the one question from the running batch; closing an idle window adds none.
  EXPECT_EQ(dialogs->questions.size(), 1u);
}

TEST_F(BatchTest, PathsGivenDuringTheBatchAreQueuedAndAddedAfterItOnALineOfTheirOwn) {
  // The engine writes a line, then waits for the test; whatever the window logs meanwhile must
  // not land inside this file's report.
  std::promise<void> release;
  // This gate belongs to the test, so release_engine() does not open it. Should an assertion end
  // the test early, destroying the promise makes the shared future ready, and the engine stops
  // waiting.
  recorder.engine = [gate = release.get_future().share()](const std::string&, int, int,
                                                          const LogCallback& log) {
    log("   engine line");
    gate.wait();
    return halved_copy();
  };
  list({image("a.jpg")});
  const std::string dropped = image("dropped.jpg");
  const std::string handed = image("handed.jpg");
  start_run();
  // Waits for the engine's line to reach the window. From then on the file's report is open, and a
  // note written too early would show up inside it.
  ASSERT_TRUE(QTest::qWaitFor([this] { return log().ends_with("   engine line\n"); }, 10000));
  const QPoint over_table = in_window(table()->viewport()).center();
  EXPECT_TRUE(drop_at(&root, over_table, *file_urls({dropped})));
  EXPECT_EQ(QToolTip::text(), QString::fromUtf8(DROP_QUEUED_HINT));
  // `dropped` is given a second time here. The queue thus counts three paths, one from the drop
  // and two from this call, while 2 new files are added in the end and the list holds 3 with
  // a.jpg.
  EXPECT_EQ(app->take_handed_paths({handed, dropped}),
            "The Trelvo window already open is running a batch: 2 path(s) queued; " +
                std::string(DURING_BATCH_HINT));
  // The list stays as it was during the run, so the batch's row numbers keep their meaning.
  EXPECT_EQ(app->file_list().files().size(), 1u);
  EXPECT_TRUE(log().ends_with("   engine line\n")) << log();

  release.set_value();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !app->batch().batch_running(); }, 10000));
  const std::string queued_note =
      "[System] Queued 1 path(s) given during the batch: " + std::string(DURING_BATCH_HINT) + "\n";
  // Both notes follow the file's last line and stand before the closing part, one for each time
  // paths were given.
  EXPECT_NE(log().find("   -> Done: 2.0 KB → 1.0 KB (reduced 50.0%)\n" + queued_note +
                       "[System] Queued 2 path(s) given during the batch: " +
                       std::string(DURING_BATCH_HINT) + "\n\n=== ALL DONE ===\n"),
            std::string::npos)
      << log();
  // After the summary, in the order given, each path once.
  EXPECT_TRUE(
      log().ends_with("[System] Adding the 3 path(s) given during the batch.\n"
                      "[System] Added 2 new file(s). Total: 3 file(s).\n"))
      << log();
  EXPECT_EQ(app->file_list().files(),
            (std::vector<std::string>{dir.file("a.jpg"), dropped, handed}));
  EXPECT_TRUE(app->batch().queued_paths().empty());
  // Adding rebuilds the table, as Add Files does.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"Pending", "Pending", "Pending"}));
}

// Records for each of 50 files whether its row is in view when its turn comes. The list has to be
// longer than the table can show at once, or no row would ever be out of view.
TEST_F(BatchTest, TheTableFollowsTheFileUnderWayUntilTheUserScrollsAway) {
  std::vector<std::string> paths;
  for (int i = 0; i < 50; ++i) paths.push_back("file " + std::to_string(i) + ".jpg");
  recorder.engine = [](const std::string&, int, int, const LogCallback&) {
    CompressionResult done;
    done.success = true;
    return done;
  };
  list(paths);
  QTreeWidget* tree = table();
  // A row counts as in view when any part of it lies inside the viewport, so one cut off at the
  // edge passes.
  const auto in_view = [tree](std::size_t row) {
    return tree->visualItemRect(tree->topLevelItem(static_cast<int>(row)))
        .intersects(tree->viewport()->rect());
  };
  std::vector<bool> shown(paths.size());
  recorder.before = [&](std::size_t i) {
    on_ui_thread(app->batch(), [&] {
      // The look comes before the scrolling below. Row 20 is therefore still recorded as in view,
      // and row 35 as out of view although the table is moved to it right after.
      shown[i] = in_view(i);
      // The user scrolls back to the top at file 20 and down to the file under way at 35.
      if (i == 20) tree->scrollToTop();
      // Bringing the row under way back into view is what makes the table follow again.
      if (i == 35) tree->scrollToItem(tree->topLevelItem(35));
    });
  };
  run_and_wait();

  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Rows 21 to 35 are the ones missed: the scroll at 20 stops the following, and the one at 35
    // takes effect for row 36.
    const bool followed = i <= 20 || i >= 36;
    EXPECT_EQ(shown[i], followed) << "row " << i;
  }
}

}  // namespace
}  // namespace trelvo::testing
