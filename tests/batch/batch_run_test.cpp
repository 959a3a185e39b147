// Batches through the real worker program: good files made by other programs, and workers that
// crash, run out of memory or hang on request, with the reports checked against the sink's
// ordering contract on every run.
#include "batch/batch_run.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "batch/up_to_date.h"
#include "batch/worker_budget.h"
#include "platform/file_io.h"
#include "tests/support/fixtures.h"
#include "tests/support/judges.h"
#include "tests/support/tools.h"
#include "trelvo/engine/paths.h"
#include "trelvo/engine/result.h"

namespace trelvo {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// The worker bounds its own address space except under AddressSanitizer (worker_streams_posix).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SPACE_BOUNDED = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ADDRESS_SPACE_BOUNDED = false;
#else
constexpr bool ADDRESS_SPACE_BOUNDED = true;
#endif
#else
constexpr bool ADDRESS_SPACE_BOUNDED = true;
#endif

// Records what a batch delivered and fails the test where the delivery breaks the order that
// the sink is promised.
class RecordingSink : public BatchSink {
 public:
  explicit RecordingSink(const std::vector<std::string>& files)
      : files_(files), done_(files.size()) {}

  void file_started(std::size_t index) override {
    const std::lock_guard lock(mutex_);
    EXPECT_EQ(index, started_) << "files start in list order";
    started_ = index + 1;
    if (on_started) on_started(index);
  }
  void file_report_begins(std::size_t index) override {
    const std::lock_guard lock(mutex_);
    if (stopped_at_once) {
      EXPECT_GE(index, finished_) << "reports in list order";
    } else {
      EXPECT_EQ(index, finished_) << "a report begins once every earlier file has finished";
    }
    EXPECT_LT(index, started_);
    in_report_ = true;
    reporting_ = index;
    transcript.push_back("[" + std::to_string(index + 1) + "/" + std::to_string(files_.size()) +
                         "] Processing: " + fs_path(files_[index]).filename().string());
  }
  void file_log(std::size_t index, const std::string& line) override {
    const std::lock_guard lock(mutex_);
    EXPECT_TRUE(in_report_ && index == reporting_) << "a log line outside its file's report";
    transcript.push_back(line);
  }
  void file_done(std::size_t index, const CompressionResult& result) override {
    const std::lock_guard lock(mutex_);
    EXPECT_LT(index, started_) << "done before it started";
    EXPECT_FALSE(done_[index].has_value()) << "done twice";
    done_[index] = result;
    done_order.push_back(index);
    // What the head file's report has delivered when this one finished.
    reported_when_done.push_back(finished_);
    done_count = done_order.size();
  }
  void file_finished(std::size_t index, const CompressionResult& result) override {
    {
      const std::lock_guard lock(mutex_);
      EXPECT_TRUE(in_report_ && index == reporting_) << "a result outside its file's report";
      EXPECT_TRUE(done_[index].has_value() && done_[index]->success == result.success &&
                  done_[index]->error == result.error && done_[index]->output == result.output)
          << "a report without the same outcome told earlier";
      in_report_ = false;
      finished_ = index + 1;
      transcript.push_back(result.success ? "   -> Done" : "   -> ERROR: " + *result.error);
      results.push_back(result);
    }
    if (on_finished) on_finished(index);
  }
  void batch_finished(const BatchSummary& s) override {
    const std::lock_guard lock(mutex_);
    EXPECT_FALSE(summary.has_value()) << "batch_finished twice";
    // After a stop at once the report of the file at the head may have begun and never end.
    EXPECT_TRUE(!in_report_ || stopped_at_once);
    summary = s;
  }

  // A stop that reports what is known passes over the files in progress.
  bool stopped_at_once = false;
  std::atomic<std::size_t> done_count{0};
  std::function<void(std::size_t)> on_started;
  std::function<void(std::size_t)> on_finished;
  std::vector<std::string> transcript;
  std::vector<CompressionResult> results;
  // The files in the order their outcomes were told, and for each the number of reports
  // finished by then.
  std::vector<std::size_t> done_order;
  std::vector<std::size_t> reported_when_done;
  std::optional<BatchSummary> summary;

 private:
  const std::vector<std::string>& files_;
  std::mutex mutex_;
  std::vector<std::optional<CompressionResult>> done_;
  std::size_t started_ = 0;
  std::size_t finished_ = 0;
  std::size_t reporting_ = 0;
  bool in_report_ = false;
};

// Processes whose parent is this test program.
std::vector<int> child_processes() {
  std::vector<int> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = testing::process_file((entry.path() / "stat").string());
    const std::size_t paren = text.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(text.substr(paren + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid()) children.push_back(std::stoi(name));
  }
  return children;
}

std::vector<std::string> left_temporaries(const fs::path& folder) {
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().extension() == ".tmp") left.push_back(entry.path().string());
  }
  return left;
}

// The batch's temporary files that a worker has written these bytes into.
std::size_t temporaries_holding(const fs::path& folder, const std::string& bytes) {
  std::size_t count = 0;
  for (const std::string& path : left_temporaries(folder)) {
    std::error_code ec;
    if (fs::file_size(path, ec) == bytes.size() && !ec && testing::read_bytes(path) == bytes) {
      ++count;
    }
  }
  return count;
}

void run_command(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class BatchRunTest : public ::testing::Test {
 protected:
  BatchOptions options(int workers) const {
    BatchOptions o;
    o.workers = workers;
    o.worker_program = TRELVO_WORKER_PROGRAM;
    o.worker_memory_limit = 192u << 20;
    // Short for the test requests, whose few bytes round the bounds up to 5 s and 7 s, with room
    // for the real files on a busy machine.
    o.silence_limit_seconds = 4;
    o.silence_limit_seconds_per_mib = 60;
    o.total_limit_seconds = 6;
    o.total_limit_seconds_per_mib = 120;
    return o;
  }

  // The same with the worker that simulates the fault each "trelvo-test-" file names.
  BatchOptions faulty_options(int workers) const {
    BatchOptions o = options(workers);
    o.worker_program = TRELVO_FAULT_WORKER_PROGRAM;
    return o;
  }

  std::string copy_fixture(const std::string& relative, const std::string& name) {
    const std::string to = dir.file(name);
    fs::copy_file(fs_path(testing::fixture(relative)), fs_path(to));
    return to;
  }

  // A one-page PDF drawing a JPEG, written by MuPDF's own command-line tool.
  std::string pdf_made_by_mutool(const std::string& name) {
    const std::string page = dir.file("page.txt");
    testing::write_bytes(page, "%%MediaBox 0 0 300 200\n%%Image Im0 " +
                                   testing::fixture("jpeg/Landscape_6.jpg") +
                                   "\nq 300 0 0 200 0 0 cm /Im0 Do Q\n");
    const std::string pdf = dir.file(name);
    run_command("mutool create -o '" + pdf + "' '" + page + "'");
    fs::remove(fs_path(page));
    return pdf;
  }

  std::string empty_file(const std::string& name, std::string_view content = "") {
    const std::string path = dir.file(name);
    fs::create_directories(fs_path(path).parent_path());
    testing::write_bytes(path, content);
    return path;
  }

  // A test request of a few bytes, so that its failed record's size shows where it came from.
  std::string request(const std::string& name) { return empty_file(name, "a test request"); }

  TempDir dir;
};

TEST_F(BatchRunTest, GoodFilesGetTheirCopiesAndEachFaultyWorkerItsMessage) {
  struct Row {
    std::string path;
    const char* error;  // nullptr: a copy is made
  };
  std::vector<Row> rows = {
      {copy_fixture("jpeg/Landscape_6.jpg", "Landscape.jpg"), nullptr},
      {request("trelvo-test-crash.jpg"), "the image library crashed while reading this file"},
      {copy_fixture("png/basn2c08.png", "basn2c08.png"), nullptr},
      {request("trelvo-test-exhaust-memory.tif"), "this file needs more memory than allowed"},
      {pdf_made_by_mutool("made by mutool.pdf"), nullptr},
      {request("trelvo-test-hang.pdf"), "timed out: no progress for 5 s"},
      {request("trelvo-test-hang-with-program.doc"), "timed out: no progress for 5 s"},
      {request("trelvo-test-busy.docx"), "timed out after 7 s"},
      {request("trelvo-test-crash.pdf"), "the PDF library crashed while reading this file"},
      {request("trelvo-test-killed-from-outside.png"),
       "the worker for this file was ended from outside (perhaps the system ran out of memory)"},
      {copy_fixture("bmp/rgb24.bmp", "rgb24.bmp"), nullptr},
      {dir.file("missing.webp"), ""},  // the engine's own failure, through the worker
  };
  if (ADDRESS_SPACE_BOUNDED) {
    rows.push_back({request("trelvo-test-exhaust-address-space.jpg"),
                    "this file needs more memory than allowed"});
  }
  std::vector<std::string> files;
  for (const Row& row : rows) files.push_back(row.path);

  std::vector<std::vector<std::string>> transcripts;
  std::vector<std::vector<std::string>> copies;
  for (const int workers : {3, 1}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    RecordingSink sink(files);
    BatchRun run(files, {60, 1024}, faulty_options(workers), sink);
    EXPECT_EQ(run.worker_count(), workers);
    run.start();
    run.wait();

    ASSERT_TRUE(sink.summary.has_value());
    EXPECT_EQ(sink.summary->processed, rows.size());
    EXPECT_EQ(sink.summary->succeeded, 4u);
    EXPECT_EQ(sink.summary->failed, rows.size() - 4);
    EXPECT_FALSE(sink.summary->stopped);
    ASSERT_EQ(sink.results.size(), rows.size());
    std::vector<std::string> made;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const CompressionResult& r = sink.results[i];
      SCOPED_TRACE(rows[i].path);
      EXPECT_EQ(r.orig_size, file_exists(rows[i].path) ? file_size_of(rows[i].path) : 0);
      if (rows[i].error == nullptr) {
        ASSERT_TRUE(r.success) << r.error.value_or("");
        ASSERT_TRUE(r.output.has_value());
        EXPECT_EQ(*r.output, output_path_for(rows[i].path));
        EXPECT_EQ(r.new_size, file_size_of(*r.output));
        made.push_back(testing::read_bytes(*r.output));
        fs::remove(fs_path(*r.output));
      } else {
        EXPECT_FALSE(r.success);
        if (*rows[i].error != '\0') {
          EXPECT_EQ(r.error, rows[i].error);
        }
        EXPECT_FALSE(r.output.has_value());
        EXPECT_FALSE(file_exists(output_path_for(rows[i].path)));
      }
    }
    EXPECT_EQ(left_temporaries(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(child_processes(), std::vector<int>{});
    // How often the busy worker said it was working depends on the machine.
    std::erase(sink.transcript, std::string("   working"));
    // What a sanitizer reports of a crash differs from run to run.
    std::erase_if(sink.transcript,
                  [](const std::string& line) { return line.starts_with(WORKER_ERROR_PREFIX); });
    transcripts.push_back(sink.transcript);
    copies.push_back(made);
  }
  EXPECT_EQ(transcripts[0], transcripts[1]);
  EXPECT_EQ(copies[0], copies[1]);
}

// A slow file at the head holds back the reports, not the news that later files are done.
TEST_F(BatchRunTest, FilesAreToldDoneAsTheyFinishWhileTheReportsKeepTheirOrder) {
  const std::vector<std::string> files = {request("trelvo-test-hang.pdf"),
                                          copy_fixture("png/basn2c08.png", "a.png"),
                                          copy_fixture("bmp/rgb24.bmp", "b.bmp")};
  RecordingSink sink(files);
  BatchRun run(files, {60, 0}, faulty_options(3), sink);
  run.start();
  run.wait();
  ASSERT_TRUE(sink.summary.has_value());
  EXPECT_EQ(sink.summary->processed, 3u);
  // The two quick files finish in either order, both before the slow one.
  ASSERT_EQ(sink.done_order.size(), 3u);
  EXPECT_EQ(sink.done_order.back(), 0u);
  EXPECT_EQ(sink.reported_when_done, (std::vector<std::size_t>{0, 0, 0}));
  ASSERT_EQ(sink.results.size(), 3u);
  EXPECT_FALSE(sink.results[0].success);
  EXPECT_TRUE(sink.results[1].success && sink.results[2].success);
  for (const std::string& file : files) fs::remove(fs_path(output_path_for(file)));
}

// Each request carries its file's share of the cores, and the worker sets the image library's
// concurrency to it before the file begins. A document of three photos' size wishes for three.
TEST_F(BatchRunTest, EachFileIsToldTheThreadsItMayUse) {
  const std::string picture = empty_file("a/trelvo-test-threads.jpg");
  const std::string other_picture = empty_file("b/trelvo-test-threads.jpg");
  const std::string document = dir.file("c/trelvo-test-threads.pdf");
  fs::create_directories(fs_path(document).parent_path());
  testing::write_bytes(document, std::string(2 * DOCUMENT_BYTES_PER_THREAD + 1, '\0'));
  struct Row {
    const char* name;
    int workers;
    int cores;
    std::vector<std::string> files;
    std::vector<std::string> probes;
  };
  const std::vector<Row> rows = {
      {"two pictures share the cores", 2, 5, {picture, other_picture}, {"2 2", "3 3"}},
      {"one worker has them all", 1, 5, {picture, other_picture}, {"5 5", "5 5"}},
      {"more workers than cores", 2, 1, {picture, other_picture}, {"1 1", "1 1"}},
      {"the document gets its wish", 2, 5, {document, picture}, {"3 3", "2 2"}},
      {"the document waits for the cores", 2, 2, {picture, document}, {"1 1", "2 2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingSink sink(row.files);
    BatchOptions o = faulty_options(row.workers);
    o.cores = row.cores;
    BatchRun run(row.files, {60, 0}, o, sink);
    run.start();
    run.wait();
    std::vector<std::string> probes;
    for (const std::string& line : sink.transcript) {
      if (line.starts_with("   threads ")) probes.push_back(line.substr(11));
    }
    EXPECT_EQ(probes, row.probes);
  }
}

// The faults are the test worker's alone: the shipped one compresses a file of such a name.
TEST_F(BatchRunTest, TheShippedWorkerCompressesAFileNamedAsAFault) {
  const std::vector<std::string> files = {
      copy_fixture("jpeg/Landscape_6.jpg", "trelvo-test-crash.jpg")};
  RecordingSink sink(files);
  BatchRun run(files, {60, 0}, options(1), sink);
  run.start();
  run.wait();
  ASSERT_EQ(sink.results.size(), 1u);
  EXPECT_TRUE(sink.results[0].success) << sink.results[0].error.value_or("");
  EXPECT_TRUE(file_exists(output_path_for(files[0])));
}

// A copy is never made over an input nor over another input's copy, which the later file would
// overwrite while both are told good: that file fails and says why, the others go on.
TEST_F(BatchRunTest, ACopyThatWouldDestroyAnInputOrAnotherCopyIsNotMade) {
  const std::string upper = copy_fixture("jpeg/Landscape_6.jpg", "photo.JPG");
  const std::string lower = copy_fixture("png/basn2c08.png", "photo.jpg");
  const std::string plain = copy_fixture("jpeg/Landscape_6.jpg", "scan.jpg");
  const std::string earlier_copy = copy_fixture("png/basn2c08.png", "scan_compressed.jpg");
  const std::string earlier_bytes = testing::read_bytes(earlier_copy);
  const std::vector<std::string> files = {upper, lower, plain, earlier_copy};
  RecordingSink sink(files);
  BatchRun run(files, {60, 0}, options(2), sink);
  run.start();
  run.wait();
  ASSERT_EQ(sink.results.size(), 4u);
  EXPECT_TRUE(sink.results[0].success) << sink.results[0].error.value_or("");
  EXPECT_FALSE(sink.results[1].success);
  EXPECT_EQ(sink.results[1].error, "its copy '" + output_path_for(lower) +
                                       "' would replace the copy of '" + upper +
                                       "', so no copy is made: rename one of the two");
  EXPECT_FALSE(sink.results[2].success);
  EXPECT_EQ(sink.results[2].error, "its copy '" + output_path_for(plain) +
                                       "' would be written over the input '" + earlier_copy +
                                       "', so no copy is made");
  EXPECT_TRUE(sink.results[3].success) << sink.results[3].error.value_or("");
  // The copy is the first photo's, and the input that looked like a copy is untouched.
  EXPECT_GT(testing::picture_facts(output_path_for(upper)).width, 32);
  EXPECT_EQ(testing::read_bytes(earlier_copy), earlier_bytes);
}

TEST_F(BatchRunTest, StopLetsTheFilesInProgressFinishAndReportsNothingElse) {
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    files.push_back(copy_fixture("png/basn2c08.png", "p" + std::to_string(i) + ".png"));
  }
  struct Row {
    int workers;
    bool when_first_finished;  // else as soon as the first file has begun
  };
  for (const Row row : {Row{1, true}, Row{1, false}, Row{3, false}}) {
    SCOPED_TRACE("workers " + std::to_string(row.workers) +
                 (row.when_first_finished ? ", stop when the first file finished"
                                          : ", stop when the first file began"));
    RecordingSink sink(files);
    BatchRun run(files, {60, 0}, options(row.workers), sink);
    (row.when_first_finished ? sink.on_finished : sink.on_started) = [&run](std::size_t index) {
      if (index == 0) run.stop(BatchEnd::kAfterFilesInProgress);
    };
    run.start();
    run.wait();
    ASSERT_TRUE(sink.summary.has_value());
    EXPECT_TRUE(sink.summary->stopped);
    EXPECT_EQ(sink.summary->total, files.size());
    EXPECT_EQ(sink.summary->processed, 1u);
    EXPECT_EQ(sink.results.size(), 1u);
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(file_exists(output_path_for(files[i])), i == 0) << i;
      fs::remove(fs_path(output_path_for(files[i])));
    }
    EXPECT_EQ(child_processes(), std::vector<int>{});
  }
}

TEST_F(BatchRunTest, ASilentStopEndsTheWorkersAtOnceAndRemovesWhatTheyLeft) {
  const std::vector<std::string> files = {empty_file("trelvo-test-hang.docx"),
                                          empty_file("a/trelvo-test-hang.jpg")};
  RecordingSink sink(files);
  BatchOptions o = faulty_options(2);
  o.silence_limit_seconds = 120;
  o.total_limit_seconds = 120;
  BatchRun run(files, {60, 0}, o, sink);
  std::mutex mutex;
  std::size_t started = 0;
  sink.on_started = [&](std::size_t) {
    const std::lock_guard lock(mutex);
    ++started;
  };
  run.start();
  // Both workers have begun their copies once these hold bytes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (temporaries_holding(dir.path(), "half-written copy") < 2 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(temporaries_holding(dir.path(), "half-written copy"), 2u);
  // The workers run below the batch's priority (where there is a lower one), so the window
  // keeps a core.
  const int ours = ::getpriority(PRIO_PROCESS, 0);
  for (const int worker : child_processes()) {
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(worker)), std::min(ours + 5, 19));
  }
  const auto before = std::chrono::steady_clock::now();
  run.stop(BatchEnd::kSilently);
  run.wait();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_FALSE(sink.summary.has_value());
  EXPECT_TRUE(sink.results.empty());
  EXPECT_EQ(left_temporaries(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(child_processes(), std::vector<int>{});
}

// A worker that its file has taken over holds that file's two descriptors and nothing else of
// the user's: by name it reaches neither the input's folder, nor a file beside the input, nor
// the home folder, and it makes nothing there; a temporary folder it claims as its own is not
// removed for it.
TEST_F(BatchRunTest, AWorkerTakenOverByItsFileReachesNothingOfTheUsersByName) {
  const std::vector<std::string> files = {request("docs/trelvo-test-escape.jpg"),
                                          request("docs/trelvo-test-forge-temporary.png")};
  testing::write_bytes(dir.file("docs/neighbour.txt"), "private");
  fs::create_directories(fs_path(dir.file("docs/victim")));
  testing::write_bytes(dir.file("docs/victim/kept.txt"), "the user's");
  RecordingSink sink(files);
  BatchRun run(files, {60, 0}, faulty_options(1), sink);
  run.start();
  run.wait();

  ASSERT_TRUE(sink.summary.has_value());
  TRELVO_NEEDS(sink.summary->unconfined.empty(),
               "workers confined (Landlock): " + sink.summary->unconfined);
  for (const char* what : {"folder", "neighbour", "home", "plant"}) {
    const std::string refused = std::string("   escape ") + what + ": refused";
    EXPECT_NE(std::find(sink.transcript.begin(), sink.transcript.end(), refused),
              sink.transcript.end())
        << refused;
  }
  EXPECT_FALSE(file_exists(dir.file("docs/planted.txt")));
  EXPECT_EQ(testing::read_bytes(dir.file("docs/victim/kept.txt")), "the user's");
  ASSERT_EQ(sink.results.size(), 2u);
  EXPECT_FALSE(sink.results[0].success);
  EXPECT_EQ(sink.results[1].error, "the image library crashed while reading this file");
  EXPECT_EQ(left_temporaries(dir.path()), std::vector<std::string>{});
}

// A file the batch cannot open for its worker fails at once, in the engine's words, and the
// worker takes the next file without waiting for anything to arrive first.
TEST_F(BatchRunTest, FilesThatCannotBeHandedToAWorkerFailAtOnce) {
  std::vector<std::string> files;
  for (int i = 0; i < 20; ++i) files.push_back(dir.file("missing" + std::to_string(i) + ".jpg"));
  files.push_back(copy_fixture("png/basn2c08.png", "basn2c08.png"));
  RecordingSink sink(files);
  BatchRun run(files, {60, 0}, options(1), sink);
  const auto before = std::chrono::steady_clock::now();
  run.start();
  run.wait();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
  ASSERT_EQ(sink.results.size(), files.size());
  EXPECT_EQ(sink.results[0].error,
            "Cannot read the size of '" + files[0] + "': No such file or directory");
  EXPECT_TRUE(sink.results.back().success) << sink.results.back().error.value_or("");
  EXPECT_EQ(left_temporaries(dir.path()), std::vector<std::string>{});
}

// Behind a file that hangs, two files finish; a third writes its whole copy and is ended before
// it tells its result, so the copy never takes its name. An earlier copy of the hanging file's is
// no copy of this batch's.
TEST_F(BatchRunTest, StopNowReportsTheFilesWithAnOutcomeAndLeavesNoCopyUnreported) {
  const std::vector<std::string> files = {
      request("trelvo-test-hang.pdf"), copy_fixture("png/basn2c08.png", "a.png"),
      request("trelvo-test-copy-then-hang.jpg"), copy_fixture("bmp/rgb24.bmp", "b.bmp")};
  const std::string earlier_copy = output_path_for(files[0]);
  testing::write_bytes(earlier_copy, "a copy from an earlier run");
  RecordingSink sink(files);
  sink.stopped_at_once = true;
  BatchOptions o = faulty_options(4);
  o.silence_limit_seconds = 120;
  o.total_limit_seconds = 120;
  BatchRun run(files, {60, 0}, o, sink);
  run.start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((sink.done_count < 2 || temporaries_holding(dir.path(), "a finished copy") == 0 ||
          temporaries_holding(dir.path(), "half-written copy") == 0) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(sink.done_count, 2u);
  ASSERT_EQ(temporaries_holding(dir.path(), "a finished copy"), 1u);

  run.stop(BatchEnd::kReportingWhatIsKnown);
  run.wait();

  ASSERT_TRUE(sink.summary.has_value());
  EXPECT_TRUE(sink.summary->stopped);
  EXPECT_EQ(sink.summary->total, 4u);
  EXPECT_EQ(sink.summary->processed, 2u);
  EXPECT_EQ(sink.summary->succeeded, 2u);
  ASSERT_EQ(sink.results.size(), 2u);
  EXPECT_EQ(sink.results[0].output, output_path_for(files[1]));
  EXPECT_EQ(sink.results[1].output, output_path_for(files[3]));
  EXPECT_TRUE(file_exists(output_path_for(files[1])) && file_exists(output_path_for(files[3])));
  EXPECT_FALSE(file_exists(output_path_for(files[2]))) << "a copy that no report names";
  EXPECT_EQ(testing::read_bytes(earlier_copy), "a copy from an earlier run");
  EXPECT_EQ(left_temporaries(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(child_processes(), std::vector<int>{});
}

TEST_F(BatchRunTest, AWorkerGrownPastTheBoundIsReplacedAndTheBatchGoesOn) {
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(copy_fixture("jpeg/Landscape_6.jpg", "l" + std::to_string(i) + ".jpg"));
  }
  RecordingSink sink(files);
  BatchOptions o = options(1);
  o.retire_resident_bytes = 1;  // every worker is retired after its file
  BatchRun run(files, {60, 0}, o, sink);
  run.start();
  run.wait();
  ASSERT_TRUE(sink.summary.has_value());
  EXPECT_EQ(sink.summary->succeeded, files.size());
  EXPECT_EQ(child_processes(), std::vector<int>{});
}

TEST_F(BatchRunTest, WithoutItsWorkerProgramTheBatchDoesNotBegin) {
  const std::vector<std::string> files = {dir.file("a.jpg")};
  RecordingSink sink(files);
  BatchOptions o = options(1);
  o.worker_program = dir.file("no-such-worker");
  BatchRun run(files, {60, 0}, o, sink);
  EXPECT_THROW(run.start(), std::runtime_error);
  run.wait();
  EXPECT_FALSE(sink.summary.has_value());
}

// Copies sent elsewhere land there, and what a crashed worker left there is cleared as beside
// the input.
TEST_F(BatchRunTest, CopiesGoWhereTheyAreToldAndNothingIsLeftThere) {
  const std::vector<std::string> files = {copy_fixture("jpeg/Landscape_6.jpg", "Landscape.jpg"),
                                          request("trelvo-test-crash.jpg")};
  const std::string elsewhere = dir.file("elsewhere");
  fs::create_directory(fs_path(elsewhere));
  BatchOptions o = options(1);
  o.output_paths = {elsewhere + "/L.jpg", elsewhere + "/crash.jpg"};
  RecordingSink sink(files);
  BatchRun run(files, {60, 1024}, o, sink);
  run.start();
  run.wait();
  ASSERT_EQ(sink.results.size(), 2u);
  ASSERT_TRUE(sink.results[0].success) << sink.results[0].error.value_or("");
  EXPECT_EQ(sink.results[0].output, elsewhere + "/L.jpg");
  EXPECT_EQ(sink.results[0].new_size, file_size_of(elsewhere + "/L.jpg"));
  EXPECT_TRUE(check_copy(files[0], elsewhere + "/L.jpg", {60, 1024}).up_to_date)
      << "the copy placed elsewhere has its record";
  EXPECT_FALSE(sink.results[1].success);
  EXPECT_FALSE(file_exists(output_path_for(files[0])));
  EXPECT_EQ(left_temporaries(dir.path()), std::vector<std::string>{});
}

TEST_F(BatchRunTest, AnEmptyListFinishesAtOnce) {
  const std::vector<std::string> files;
  RecordingSink sink(files);
  BatchRun run(files, {60, 0}, options(0), sink);
  run.start();
  run.wait();
  ASSERT_TRUE(sink.summary.has_value());
  EXPECT_EQ(sink.summary->total, 0u);
  EXPECT_FALSE(sink.summary->stopped);
}

}  // namespace
}  // namespace trelvo
