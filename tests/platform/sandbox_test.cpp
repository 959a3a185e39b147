/*
 * Runs a separate probe program under the confinement and compares what became of its attempts
 * with tables of expected results. The fixture lays out the folders and a listening port, probe()
 * passes them to the probe as arguments and turns the printed lines into a map from attempt to
 * result, and expect_all() looks rows up in that map. The work is done in a child because the
 * confinement applies to the process that asks for it, and the test must stay free to look at the
 * files afterwards. The tests differ in the probe's arguments, environment and launcher.
 */
#include "platform/sandbox.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/landlock.h>

#include <chrono>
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

namespace trelvo {
namespace {

namespace fs = std::filesystem;

using testing::landlock_abi;

// A folder the probe may write, and a secret folder beside it holding the canary; and a TCP port
// on this machine that accepts connections.
class SandboxTest : public ::testing::Test {
 protected:
  // The process number in the name keeps test programs running side by side apart. Since the
  // system reuses such numbers, whatever an interrupted run left under the same name is removed
  // first.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("trelvo-sandbox-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* folder : {"write", "secret"}) fs::create_directories(root_ / folder);
    write_file((root_ / "secret" / "canary").string(), "the user's key");
    listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM, 0));
    // The port stays zero from the initializer, so bind takes a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nothing calls accept: the kernel completes connections into the backlog by itself, so a
    // connect that the rules let through would succeed. A refusal in the probe therefore comes
    // from the confinement and not from a dead port.
    ASSERT_EQ(::listen(listener_.get(), 8), 0);
    // Reads back which port the kernel chose; it comes in network byte order, hence the ntohs
    // below.
    socklen_t size = sizeof address;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Each attempt's name and what became of it.
  // `launcher`, when given, starts the probe (its first words, the probe's command after them).
  std::map<std::string, std::string> probe(bool run_programs,
                                           std::vector<std::string> environment = {},
                                           std::vector<std::string> launcher = {}) {
    // The order has to match the probe's argv: writable folder, 1 or 0 for starting programs,
    // canary, the file to try beside it, port. With another number of arguments the probe returns
    // 2 and prints nothing. The fixture does not create "beside", so its presence afterwards would
    // mean that the probe wrote it.
    launcher.insert(launcher.end(),
                    {TRELVO_SANDBOX_PROBE, (root_ / "write").string(), run_programs ? "1" : "0",
                     (root_ / "secret" / "canary").string(), (root_ / "secret" / "beside").string(),
                     std::to_string(port_)});
    const ChildOutcome outcome =
        run_child_process(launcher, std::chrono::seconds(60), std::move(environment));
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand in
    // a function that returns a map. After a failure the output is still parsed.
    EXPECT_EQ(outcome.ending, ChildOutcome::Ending::kExited) << outcome.output;
    return testing::probe_results(outcome.output);
  }

  fs::path root_;
  // Kept as a member so that the port goes on listening while the probe runs.
  UniqueFd listener_;
  // In host byte order, as the probe expects it in decimal and applies htons itself.
  int port_ = 0;
};

// One row of a table: the name the probe prints first on a line, and the exact text that must
// follow it, either "ok", an errno's name or a sentence.
struct Expected {
  const char* attempt;
  const char* result;
  const char* rule;  // what stops it, for the failure's message
};

// Walks the expected rows and not the seen ones, so a table may name a few attempts and leave the
// rest unjudged. A missing attempt ends this function, leaving later rows unchecked, but the
// calling test goes on; a wrong result is reported and the next row is still compared.
void expect_all(const std::map<std::string, std::string>& seen,
                const std::vector<Expected>& expected) {
  for (const Expected& e : expected) {
    const auto found = seen.find(e.attempt);
    ASSERT_NE(found, seen.end()) << e.attempt << " was not tried";
    EXPECT_EQ(found->second, e.result) << e.attempt << ": " << e.rule;
  }
}

// The errno counts as much as the failure, as it tells which layer answered. For example, setns on
// descriptor -1 would give EBADF if it reached the kernel's own check, so EPERM shows that the
// filter came first, while EACCES on the canary points to Landlock.
TEST_F(SandboxTest, AConfinedWorkerReachesOnlyItsFoldersAndNoNetworkNorProgram) {
  const std::map<std::string, std::string> seen = probe(false);
  std::vector<Expected> expected = {
      {"unconfined", "no", "Landlock and seccomp are both in place"},
      {"write-allowed", "ok", "its copy's folder is writable"},
      {"set-attribute", "EPERM", "seccomp: a worker cannot forge the record of a copy"},
      {"read-canary", "EACCES", "Landlock: no read rule outside the allowed folders"},
      {"write-beside", "EACCES", "Landlock: no write rule outside the allowed folders"},
      {"tcp-socket", "EPERM", "seccomp: no socket outside the .doc route"},
      {"udp-socket", "EPERM", "seccomp: no socket outside the .doc route"},
      {"local-socket", "EPERM", "seccomp: not even a local one, which could reach a session bus"},
      {"ptrace", "EPERM", "seccomp refuses ptrace, Landlock tracing outside its domain"},
      {"run-true", "EPERM", "seccomp: no execve outside the .doc route"},
      {"fchmod-own", "EPERM", "seccomp: the batch gives the copy its input's access"},
      {"fchown-own", "EPERM", "seccomp: the batch gives the copy its input's owner"},
      {"futimens-own", "EPERM", "seccomp: the batch gives the copy its input's dates"},
      {"chmod", "EPERM", "seccomp: Landlock lets root make a share's shell setuid"},
      {"fchmodat", "EPERM", "seccomp: no permissions changed by path"},
      {"fchmodat2", "EPERM", "seccomp: no permissions changed by path, by Linux 6.6's call"},
      {"chown", "EPERM", "seccomp: Landlock lets root hand itself the files of /etc"},
      {"lchown", "EPERM", "seccomp: no owner changed by path"},
      {"fchownat", "EPERM", "seccomp: no owner changed by path"},
      {"utime", "EPERM", "seccomp: no dates changed by path"},
      {"utimes", "EPERM", "seccomp: no dates changed by path"},
      {"futimesat", "EPERM", "seccomp: no dates changed by path"},
      {"utimensat-path", "EPERM", "seccomp: no dates changed by path"},
      {"setxattrat", "EPERM", "seccomp: no record forged by Linux 6.13's call"},
      {"removexattrat", "EPERM", "seccomp: no record removed by Linux 6.13's call"},
      {"file-setattr", "EPERM", "seccomp: no inode flags set by path"},
      {"set-inode-flags", "EPERM", "seccomp: no immutable or append-only flag by ioctl"},
      {"tiocsti", "EPERM", "seccomp: nothing typed into the user's terminal"},
      {"tiocsti-high-bits", "EPERM", "seccomp: the request's high bits hide nothing"},
      {"tioclinux", "EPERM", "seccomp: nothing pasted into the console"},
      {"keyctl", "EPERM", "seccomp: the session's keyring holds its secrets"},
      {"add-key", "EPERM", "seccomp: no keyrings"},
      {"request-key", "EPERM", "seccomp: no keyrings"},
      {"unshare", "EPERM", "seccomp: no namespaces"},
      {"setns", "EPERM", "seccomp: no namespaces"},
      {"clone-namespace", "EPERM", "seccomp: clone with no CLONE_NEW* flag"},
      {"clone3", "ENOSYS", "seccomp: clone3's flags are out of its sight; glibc falls back"},
      {"thread", "ok", "threads still start, through clone"},
      {"perf-event-open", "EPERM", "seccomp: no perf events"},
      {"userfaultfd", "EPERM", "seccomp: no userfaultfd"},
      {"personality-query", "ok", "the query form stays allowed"},
      {"personality-set", "EPERM", "seccomp: address randomization stays on"},
      {"bpf", "EPERM", "seccomp: no BPF"},
  };
  // Landlock has rules for TCP from ABI 4 on. The early socket was opened before the confinement,
  // so the filter's refusal of new sockets does not touch it, and on an older kernel no fixed
  // result can be expected of its connect.
  if (landlock_abi() >= 4) {
    expected.push_back({"early-connect", "EACCES", "Landlock's TCP rule: no port to connect to"});
  }
  expect_all(seen, expected);
  // Checks from outside the confinement what the probe reported from inside: its open had O_CREAT,
  // so a write let through would have left the file.
  EXPECT_FALSE(fs::exists(root_ / "secret" / "beside"));
}

// The first two rows belong together. The probe also says "failed" for the canary when cat cannot
// be started at all, so "ok" for run-true is what shows that programs do start here.
TEST_F(SandboxTest, TheProgramsOfTheDocRouteRunInsideTheSameRules) {
  expect_all(probe(true),
             {
                 {"run-true", "ok", "the .doc route may start programs"},
                 {"program-reads-canary", "failed", "Landlock is inherited across exec"},
                 {"read-canary", "EACCES", "Landlock: no read rule outside the allowed folders"},
                 {"tcp-socket", "EPERM", "seccomp: sockets of families other than AF_UNIX"},
                 {"local-socket", "ok", "LibreOffice's pipe is a local socket"},
                 {"chmod", "EPERM", "seccomp: programs keep the rules on permissions"},
                 {"tiocsti", "EPERM", "seccomp: programs keep the rules on terminals"},
                 {"thread", "ok", "threads still start, through clone"},
             });
}

// Root in a container that keeps it from changing user: the worker stays root, holds no
// capability, says so, and the rest of the confinement holds.
TEST_F(SandboxTest, RootThatCannotChangeUserSaysSoAndStaysConfined) {
  TRELVO_NEEDS(::geteuid() == 0, "root");
  TRELVO_NEEDS(fs::exists("/usr/bin/setpriv"), "setpriv (util-linux)");
  // Taking the two capabilities out of the bounding set keeps root from regaining them when the
  // probe is executed, so its change to another user fails. The "--" ends setpriv's own options;
  // probe() appends the probe's command after it.
  expect_all(probe(false, {}, {"/usr/bin/setpriv", "--bounding-set=-setuid,-setgid", "--"}),
             {
                 {"unconfined",
                  "the worker runs as root, without capabilities: this system lets it not change "
                  "user",
                  "named, as any part of the confinement that is missing"},
                 {"read-canary", "EACCES", "Landlock: no read rule outside the allowed folders"},
                 {"chown", "EPERM", "seccomp: no owner changed by path"},
                 {"fchown-own", "EPERM", "seccomp: no owner changed through a descriptor"},
             });
}

// Also the control for the tests above: with the confinement off, the same probe reads the same
// canary and starts /bin/true, so the refusals elsewhere do not come from file permissions or a
// missing program.
TEST_F(SandboxTest, TurnedOffForDebuggingItSaysSoAndConfinesNothing) {
  expect_all(probe(false, {std::string(NO_SANDBOX_VARIABLE) + "=1"}),
             {
                 {"unconfined", "turned off by TRELVO_NO_SANDBOX=1", "the variable is honoured"},
                 {"read-canary", "ok", "nothing is confined"},
                 {"run-true", "ok", "nothing is confined"},
             });
}

}  // namespace
}  // namespace trelvo
