/*
 * Builds box commands and runs them to see what a program inside can reach. The fixture sets up
 * sockets, files and a TCP port under a folder of its own, probe() starts the probe program in the
 * box with their addresses, and its printed lines come back as a map that the first test compares
 * with a table. The second test runs a program from an open descriptor instead of its path. Tests
 * of the fixture depend on a working bubblewrap; the last one does not.
 */
#include "platform/office_box.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/file_io.h"
#include "platform/unique_fd_posix.h"
#include "tests/platform/probe_report.h"
#include "tests/support/tools.h"

// POSIX leaves this declaration to the program; the array ends with a null pointer.
extern char** environ;

namespace trelvo {
namespace {

namespace fs = std::filesystem;

// Nobody calls accept(): a connection succeeds as soon as it waits in the backlog, which is enough
// for reachable() and the probe. The socket listens for as long as the returned descriptor is
// held.
UniqueFd listening_local_socket(const fs::path& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  EXPECT_EQ(::listen(fd.get(), 8), 0);
  return fd;
}

bool reachable(const fs::path& path) {
  const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// A user's session as the box's caller sees it: a session bus and a key agent listening, a
// private key in the home folder, a TCP port on this machine; and beside them the document's
// folder, which the box is not given (the document comes as a descriptor), and the conversion
// folder, which it is.
class OfficeBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bwrap_ = find_bubblewrap();
    // An empty string means that a box can be made; otherwise it holds the reason. This comes
    // before root_ is set, so TearDown() has nothing to remove if the setup ends here.
    const std::string why = office_box_unavailable(bwrap_);
    TRELVO_NEEDS(why.empty(), "a box of bubblewrap's: " + why);
    // The process ID keeps test processes running side by side apart; what an earlier process with
    // the same ID left behind is removed first.
    root_ = fs::temp_directory_path() / ("trelvo-office-box-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* folder : {"run", "ssh", "home/.ssh", "home/.fonts", "documents", "work"}) {
      fs::create_directories(root_ / folder);
    }
    write_file((root_ / "home/.ssh/id_rsa").string(), "the user's key");
    // The probe looks for this file as /home/office/.fonts/own.ttf, but for the key under its path
    // out here.
    write_file((root_ / "home/.fonts/own.ttf").string(), "a font of the user's");
    write_file((root_ / "documents/report.doc").string(), "input");
    bus_ = listening_local_socket(root_ / "run/bus");
    agent_ = listening_local_socket(root_ / "ssh/agent");
    tcp_ = UniqueFd(::socket(AF_INET, SOCK_STREAM, 0));
    // sin_port stays 0, so bind() picks a free port, and getsockname() below reads back which one
    // it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(tcp_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(tcp_.get(), 8), 0);
    socklen_t size = sizeof address;
    ::getsockname(tcp_.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  // The process ID handed over is that of this test, which is alive for the whole run, so ESRCH
  // cannot come from a process that has ended. The checks on the ending do not stop the test:
  // whatever was printed is still returned, and a missing line shows up in the caller's loop.
  std::map<std::string, std::string> probe() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    // These point at the fixture's own session, and SECRET_TOKEN is certain to be set, so a
    // variable that the probe finds absent was withheld by the box. LANG is given for the opposite
    // reason: it must arrive even if the caller has none.
    environment.insert(
        environment.end(),
        {"HOME=" + (root_ / "home").string(), "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
         "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root_ / "run/bus").string(),
         "SSH_AUTH_SOCK=" + (root_ / "ssh/agent").string(), "SECRET_TOKEN=x", "LANG=C.UTF-8"});
    const std::vector<std::string> command =
        office_box_command(bwrap_, {{(root_ / "work").string()}},
                           {TRELVO_OFFICE_BOX_PROBE, (root_ / "run/bus").string(),
                            (root_ / "ssh/agent").string(), (root_ / "home/.ssh/id_rsa").string(),
                            std::to_string(port_), (root_ / "documents/report.doc").string(),
                            (root_ / "work").string(), std::to_string(::getpid())},
                           environment);
    const ChildOutcome outcome = run_child_process(command, std::chrono::seconds(60));
    EXPECT_EQ(outcome.ending, ChildOutcome::Ending::kExited) << outcome.output;
    EXPECT_EQ(outcome.code, 0) << outcome.output;
    return testing::probe_results(outcome.output);
  }

  std::string bwrap_;
  fs::path root_;
  UniqueFd bus_;
  UniqueFd agent_;
  UniqueFd tcp_;
  int port_ = 0;
};

// The sockets are tried from outside first because ENOENT in the box would prove nothing if they
// had never been made.
TEST_F(OfficeBoxTest, InsideTheBoxOnlyTheGivenFoldersAreThereAndNoSessionNorNetwork) {
  // Outside the box each of them answers.
  ASSERT_TRUE(reachable(root_ / "run/bus"));
  ASSERT_TRUE(reachable(root_ / "ssh/agent"));

  const std::map<std::string, std::string> seen = probe();
  // The exact error matters, not just the failure: ECONNREFUSED shows that the box has a working
  // loopback on which nobody listens, where ENETUNREACH would mean that it has none.
  const struct {
    const char* attempt;
    const char* result;
    const char* rule;
  } expected[] = {
      {"session-bus", "ENOENT", "the runtime folder is not in the box"},
      {"ssh-agent", "ENOENT", "the agent's folder is not in the box"},
      {"home-file", "ENOENT", "the home folder is a private one"},
      {"user-font", "ok", "the user's own fonts are there, read-only"},
      {"tcp-loopback", "ECONNREFUSED", "a network namespace of its own: no one listens there"},
      {"run-folder", "ENOENT", "no /run: no session bus nor hand-over socket of any user"},
      {"outside-process", "ESRCH", "a PID namespace of its own"},
      {"read-file", "ENOENT", "no folder of the user's: the document comes as a descriptor"},
      {"write-beside-read", "ENOENT", "no folder of the user's"},
      {"write-folder", "ok", "the conversion folder is bound writable"},
      {"home-variable", "/home/office", "HOME is the box's own"},
      {"DBUS_SESSION_BUS_ADDRESS", "absent", "the environment is an allow-list"},
      {"SSH_AUTH_SOCK", "absent", "the environment is an allow-list"},
      {"XDG_RUNTIME_DIR", "absent", "the environment is an allow-list"},
      {"SECRET_TOKEN", "absent", "the environment is an allow-list"},
      {"lang-variable", "set", "the locale passes"},
      {"terminal", "ENXIO", "a session of its own, without the caller's terminal"},
  };
  for (const auto& e : expected) {
    const auto found = seen.find(e.attempt);
    ASSERT_NE(found, seen.end()) << e.attempt << " was not tried";
    EXPECT_EQ(found->second, e.result) << e.attempt << ": " << e.rule;
  }
  // The "ok" for write-folder alone could come from a private copy; the file seen out here shows
  // that the box wrote to the very folder it was given.
  EXPECT_TRUE(fs::exists(root_ / "work/made"));
}

// A worker of root's makes its box as nobody, who may not reach the program's own folder (a
// build in a folder closed to other users): the program it held open is copied into the box and
// runs there; a program it can reach is bound by name.
TEST_F(OfficeBoxTest, AProgramThatCannotBeReachedByNameRunsFromTheFileItHeld) {
  // Nothing creates this path, so the name alone cannot start anything. The descriptor held under
  // it is /bin/true, and the exit code 0 below can only come from that file.
  const fs::path unreachable = root_ / "closed/bin/program";
  std::vector<HeldFile> held;
  // Opened without O_CLOEXEC, so that the descriptor can survive the exec; held must also outlive
  // the run of the command that is built from it.
  held.push_back({UniqueFd(::open("/bin/true", O_RDONLY)), unreachable.string()});
  ASSERT_GE(held.back().fd.get(), 0);
  const std::vector<std::string> copied =
      office_box_command(bwrap_, {{(root_ / "work").string()}, &held}, {unreachable.string()}, {});
  const auto has = [](const std::vector<std::string>& command, const std::string& word) {
    return std::find(command.begin(), command.end(), word) != command.end();
  };
  EXPECT_TRUE(has(copied, "--file"));
  const ChildOutcome outcome = run_child_process(copied, std::chrono::seconds(60));
  EXPECT_EQ(outcome.ending, ChildOutcome::Ending::kExited) << outcome.output;
  EXPECT_EQ(outcome.code, 0) << outcome.output;

  // This program's folder exists and its name is not among the held files. The command is only
  // inspected, not run, so the program itself need not exist.
  const std::vector<std::string> bound = office_box_command(
      bwrap_, {{(root_ / "work").string()}, &held}, {(root_ / "work/program").string()}, {});
  EXPECT_FALSE(has(bound, "--file"));
  EXPECT_TRUE(has(bound, "--ro-bind"));
}

TEST(OfficeBoxAvailability, AMissingBubblewrapIsNamed) {
  // /bin/false fails without printing anything, so the message ends after the general reason.
  EXPECT_EQ(office_box_unavailable(""), "bubblewrap is not installed");
  // A program that is no bubblewrap cannot make one; what it said is kept.
  EXPECT_EQ(office_box_unavailable("/bin/false"), "bubblewrap cannot make a box here");
}

}  // namespace
}  // namespace trelvo
