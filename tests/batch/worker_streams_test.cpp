// What a worker's standard streams are when the batch runs in a terminal, where what it writes
// on its standard error goes, and which of the batch's environment reaches it.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "platform/unique_fd_posix.h"
#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

namespace fs = std::filesystem;

class LogSink : public BatchSink {
 public:
  void file_started(std::size_t) override {}
  void file_report_begins(std::size_t) override {}
  void file_log(std::size_t, const std::string& line) override {
    const std::lock_guard lock(mutex);
    lines.push_back(line);
  }
  void file_finished(std::size_t, const CompressionResult& result) override {
    const std::lock_guard lock(mutex);
    results.push_back(result);
  }
  void batch_finished(const BatchSummary&) override {}

  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<CompressionResult> results;
};

// This process's standard streams on a pseudo-terminal for as long as it lives, as when the
// command line runs in one.
class StreamsOnTerminal {
 public:
  StreamsOnTerminal() {
    int controller = -1;
    int terminal = -1;
    if (::openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0) return;
    controller_ = UniqueFd(controller);
    terminal_ = UniqueFd(terminal);
    for (const int fd : {0, 1, 2}) {
      saved_[fd] = UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
      ::dup2(terminal_.get(), fd);
    }
  }
  StreamsOnTerminal(const StreamsOnTerminal&) = delete;
  StreamsOnTerminal& operator=(const StreamsOnTerminal&) = delete;
  ~StreamsOnTerminal() {
    for (const int fd : {0, 1, 2}) {
      if (saved_[fd].get() >= 0) ::dup2(saved_[fd].get(), fd);
    }
  }

  bool in_place() const { return terminal_.get() >= 0 && ::isatty(2); }

 private:
  UniqueFd controller_;
  UniqueFd terminal_;
  UniqueFd saved_[3];
};

std::vector<std::string> with_prefix(const std::vector<std::string>& lines,
                                     const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

TEST(WorkerStreams, NoneIsATerminalAndStandardErrorReachesTheFilesLogBounded) {
  testing::TempDir dir;
  const std::string file = dir.file("trelvo-test-standard-error.jpg");
  fs::copy_file(testing::fixture("jpeg/Landscape_6.jpg"), file);
  // What a session holds that no worker needs, beside what every worker gets.
  ::setenv("SSH_AUTH_SOCK", "/run/user/0/agent", 1);
  ::setenv("LD_LIBRARY_PATH", "/nowhere", 1);
  ::setenv("LC_MESSAGES", "C", 1);
  ::setenv("FONTCONFIG_DEBUG", "0", 1);
  LogSink sink;
  BatchOptions options;
  options.workers = 1;
  options.worker_program = TRELVO_FAULT_WORKER_PROGRAM;
  // An older kernel's confinement, which the routes must do with as well.
  options.landlock_abi = 2;
  {
    const StreamsOnTerminal terminal;
    ASSERT_TRUE(terminal.in_place());
    BatchRun run({file}, {60, 0}, options, sink);
    run.start();
    run.wait();
  }
  for (const char* name : {"SSH_AUTH_SOCK", "LD_LIBRARY_PATH", "LC_MESSAGES", "FONTCONFIG_DEBUG"}) {
    ::unsetenv(name);
  }
  ASSERT_EQ(sink.results.size(), 1u);
  EXPECT_TRUE(sink.results[0].success) << sink.results[0].error.value_or("");

  EXPECT_EQ(with_prefix(sink.lines, std::string(WORKER_ERROR_PREFIX) + "streams "),
            std::vector<std::string>{"no-tty no-tty no-tty"});
  const std::vector<std::string> arguments =
      with_prefix(sink.lines, std::string(WORKER_ERROR_PREFIX) + "arguments ");
  ASSERT_EQ(arguments.size(), 1u);
  EXPECT_NE(arguments[0].find(" --landlock-abi 2"), std::string::npos) << arguments[0];
  std::vector<std::string> variables =
      with_prefix(sink.lines, std::string(WORKER_ERROR_PREFIX) + "variable ");
  for (const char* kept : {"PATH", "LC_MESSAGES", "FONTCONFIG_DEBUG", "TMPDIR", "OMP_NUM_THREADS",
                           "VIPS_CONCURRENCY", "MALLOC_ARENA_MAX"}) {
    EXPECT_NE(std::find(variables.begin(), variables.end(), kept), variables.end()) << kept;
  }
  for (const char* dropped : {"SSH_AUTH_SOCK", "LD_LIBRARY_PATH"}) {
    EXPECT_EQ(std::find(variables.begin(), variables.end(), dropped), variables.end()) << dropped;
  }
  // The long line cut, the flood counted once the log has taken its share.
  const auto longest = std::max_element(
      sink.lines.begin(), sink.lines.end(),
      [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  ASSERT_NE(longest, sink.lines.end());
  EXPECT_LT(longest->size(), 1100u);
  EXPECT_TRUE(longest->starts_with(std::string(WORKER_ERROR_PREFIX) + "xxxx"));
  const std::vector<std::string> flood =
      with_prefix(sink.lines, std::string(WORKER_ERROR_PREFIX) + "flood ");
  EXPECT_LT(flood.size(), 300u);
  ASSERT_FALSE(flood.empty());
  EXPECT_EQ(flood.front(), "0");
  EXPECT_TRUE(std::any_of(sink.lines.begin(), sink.lines.end(), [](const std::string& line) {
    return line.ends_with("more lines left out");
  }));
}

}  // namespace
}  // namespace trelvo
