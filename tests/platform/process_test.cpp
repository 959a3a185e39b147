#include "platform/process_posix.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

using testing::still_running;

std::string read_all(UniqueFd fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd.get(), buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

SpawnRequest shell(const std::string& script) {
  SpawnRequest request;
  request.argv = {"/bin/sh", "-c", script};
  return request;
}

// The exit seen before reaping (which the worker's wait and the runner's poll read) and the one
// the reaping gives must agree: the batch tells a crash from an outside kill by it.
TEST(SpawnedProcess, TheExitIsTheSameBeforeAndAfterReaping) {
  const struct {
    const char* script;
    ProcessExit exit;
  } cases[] = {
      {"exit 0", {false, 0}},
      {"exit 3", {false, 3}},
      {"kill -SEGV $$", {true, SIGSEGV}},
      {"kill -TERM $$", {true, SIGTERM}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    SpawnedProcess process(shell(c.script));
    EXPECT_EQ(process.wait_for_end(), c.exit);
    EXPECT_EQ(process.ended(), c.exit);
    EXPECT_EQ(process.end_and_reap(), c.exit);
    EXPECT_EQ(process.end_and_reap(), c.exit);
    process.kill_group();
    EXPECT_EQ(process.ended(), c.exit);
  }
}

TEST(SpawnedProcess, KillingTheGroupFromAnotherThreadEndsTheChildAndItsHelper) {
  Pipe output = make_pipe();
  SpawnRequest request = shell("sleep 600 >/dev/null & echo $!; wait");
  request.output = ChildStream::descriptor(output.write_end.get());
  SpawnedProcess process(request);
  output.write_end.reset();
  std::string helper;
  for (char c; ::read(output.read_end.get(), &c, 1) == 1 && c != '\n';) helper += c;
  ASSERT_FALSE(helper.empty());
  EXPECT_FALSE(process.ended());

  std::thread killer([&] { process.kill_group(); });
  EXPECT_EQ(process.wait_for_end(), (ProcessExit{true, SIGKILL}));
  killer.join();
  EXPECT_FALSE(still_running(helper));
  EXPECT_EQ(process.end_and_reap(), (ProcessExit{true, SIGKILL}));
}

// A worker leads a session of its own, so that it has no controlling terminal to type into, and
// its group is still the one that kill_group() ends.
TEST(SpawnedProcess, ANewSessionIsAlsoTheGroupThatIsKilled) {
  for (const bool new_session : {false, true}) {
    SCOPED_TRACE(new_session ? "new session" : "same session");
    Pipe output = make_pipe();
    // The fields after the name in /proc/self/stat: state, parent, group, session.
    SpawnRequest request = shell(
        "sleep 600 >/dev/null & read -r pid name state parent group session rest </proc/self/stat;"
        " echo $! $pid $group $session; wait");
    request.new_session = new_session;
    request.output = ChildStream::descriptor(output.write_end.get());
    SpawnedProcess process(request);
    output.write_end.reset();
    std::string line;
    for (char c; ::read(output.read_end.get(), &c, 1) == 1 && c != '\n';) line += c;
    std::istringstream fields(line);
    std::string helper;
    pid_t pid = 0, group = 0, session = 0;
    ASSERT_TRUE(fields >> helper >> pid >> group >> session) << line;
    EXPECT_EQ(pid, process.pid());
    EXPECT_EQ(group, process.pid());
    EXPECT_EQ(session, new_session ? process.pid() : ::getsid(0));
    process.kill_group();
    EXPECT_EQ(process.wait_for_end(), (ProcessExit{true, SIGKILL}));
    EXPECT_FALSE(still_running(helper));
  }
}

// The command line blocks Ctrl+C in the threads that start workers, and the workers must keep
// that mask; a converter the engine runs must start with a clean one.
TEST(SpawnedProcess, TheChildKeepsOurSignalMaskUnlessAskedForDefaults) {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigset_t old;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &interrupt, &old), 0);
  std::string blocked[2];
  for (const bool defaults : {false, true}) {
    Pipe output = make_pipe();
    SpawnRequest request;
    // Not through a shell, which sets its own mask.
    request.argv = {"/bin/grep", "^SigBlk:", "/proc/self/status"};
    request.output = ChildStream::descriptor(output.write_end.get());
    request.default_signals = defaults;
    SpawnedProcess process(request);
    output.write_end.reset();
    blocked[defaults] = read_all(std::move(output.read_end));
    process.wait_for_end();
    EXPECT_EQ(process.end_and_reap(), (ProcessExit{false, 0}));
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_EQ(blocked[false], "SigBlk:\t0000000000000002\n");
  EXPECT_EQ(blocked[true], "SigBlk:\t0000000000000000\n");
}

TEST(SpawnedProcess, AProgramThatCannotStartSaysWhichAndWhy) {
  SpawnRequest request;
  request.argv = {"/nonexistent/converter"};
  request.what = "Cannot start the worker";
  try {
    const SpawnedProcess process(request);
    FAIL() << "started";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot start the worker '/nonexistent/converter': No such file or directory");
  }
  EXPECT_THROW(SpawnedProcess{SpawnRequest{}}, std::runtime_error);
}

}  // namespace
}  // namespace trelvo
