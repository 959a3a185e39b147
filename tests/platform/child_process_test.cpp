/*
 * Runs real shell scripts through run_child_process and checks the reported ending, code and
 * output, the environment the child sees, and that no process is left behind. Scripts that start
 * helpers print process ids, which still_running then looks up. Their 600-second sleeps far
 * outlast the waits here, so a process found gone was ended, not finished.
 */
#include "platform/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

using Ending = ChildOutcome::Ending;
using std::chrono::seconds;
using testing::still_running;

TEST(ChildProcess, ReportsHowTheProgramEndedAndWhatItSaid) {
  // For kSignalled the code is the signal's number. The second script writes to stderr, which must
  // land in output as well; the third prints [] because read gets no line from standard input
  // instead of waiting for one.
  const struct {
    const char* script;
    Ending ending;
    int code;
    const char* output;
  } cases[] = {
      {"echo converted; exit 0", Ending::kExited, 0, "converted\n"},
      {"echo 'cannot load' >&2; exit 3", Ending::kExited, 3, "cannot load\n"},
      {"read line; echo \"[$line]\"", Ending::kExited, 0, "[]\n"},
      {"kill -KILL $$", Ending::kSignalled, SIGKILL, ""},
      {"exec sleep 600", Ending::kTimedOut, 0, ""},
  };
  for (const auto& c : cases) {
    const ChildOutcome outcome = run_child_process({"/bin/sh", "-c", c.script}, seconds(1));
    EXPECT_EQ(outcome.ending, c.ending) << c.script;
    if (c.ending != Ending::kTimedOut) {
      EXPECT_EQ(outcome.code, c.code) << c.script;
    }
    EXPECT_EQ(outcome.output, c.output) << c.script;
  }
}

TEST(ChildProcess, TheProgramGetsTheChangedVariablesAndTheRestOfOurs) {
  ASSERT_EQ(::setenv("TRELVO_KEPT", "ours", 1), 0);
  ASSERT_EQ(::setenv("TMPDIR", "/the/user's/temp", 1), 0);
  // The count of 1 from grep shows that the new TMPDIR replaces ours rather than standing beside
  // it.
  const ChildOutcome outcome = run_child_process(
      {"/bin/sh", "-c", "echo \"$TMPDIR|$TRELVO_KEPT|$TRELVO_NEW\"; env | grep -c ^TMPDIR="},
      seconds(30), {"TMPDIR=/work/folder/temp", "TRELVO_NEW=added"});
  ::unsetenv("TRELVO_KEPT");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(outcome.output, "/work/folder/temp|ours|added\n1\n");
}

TEST(ChildProcess, NothingTheProgramStartedOutlivesIt) {
  for (const bool leader_exits : {true, false}) {
    SCOPED_TRACE(leader_exits ? "the program exits, its helper would go on" : "the program hangs");
    const ChildOutcome outcome = run_child_process(
        {"/bin/sh", "-c",
         std::string("sleep 600 >/dev/null & echo $!; ") + (leader_exits ? "exit 0" : "wait")},
        seconds(1));

    EXPECT_EQ(outcome.ending, leader_exits ? Ending::kExited : Ending::kTimedOut);
    // The script's first line of output is $!, the id of the sleep in the background.
    const std::string helper = outcome.output.substr(0, outcome.output.find('\n'));
    ASSERT_FALSE(helper.empty());
    EXPECT_FALSE(still_running(helper));
  }
}

TEST(ChildProcess, WhatTheProgramStartedEndsWithTheProcessThatRanIt) {
  const testing::TempDir dir;
  const std::string pids = dir.file("pids");
  // The fork gives run_child_process a caller that can be killed; _exit keeps that copy from going
  // on into the remaining tests.
  const pid_t runner = ::fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    // A worker process that is killed while its child still runs.
    try {
      run_child_process({"/bin/sh", "-c",
                         "echo $$ >> '" + pids + "'; sleep 600 & echo $! >> '" + pids + "'; wait"},
                        std::chrono::minutes(10));
    } catch (...) {
    }
    ::_exit(0);
  }
  std::vector<std::string> started;
  // Looks up to 1000 times, 10 ms apart, so for about ten seconds, rereading the file until both
  // the shell's and the sleep's ids are there.
  for (int look = 0; look < 1000 && started.size() < 2; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(pids);
    started.clear();
    for (std::string pid; in >> pid;) started.push_back(pid);
  }
  ::kill(runner, SIGKILL);
  int status = 0;
  ::waitpid(runner, &status, 0);

  // Checked only after the runner is killed and reaped, so a failure here doesn't leave it
  // running.
  ASSERT_EQ(started.size(), 2u);
  for (const std::string& pid : started) EXPECT_FALSE(still_running(pid)) << "process " << pid;
}

TEST(ChildProcess, AProgramThatCannotStartThrows) {
  EXPECT_THROW(run_child_process({"/nonexistent/soffice"}, seconds(1)), std::runtime_error);
  EXPECT_THROW(run_child_process({}, seconds(1)), std::runtime_error);
}

}  // namespace
}  // namespace trelvo
