// The real trelvo-worker, launched as the batch launches it (its arguments, its environment),
// with a library preloaded that plays a decoder taken over by a hostile file: each attempt it
// makes after the worker has confined itself must meet the rule that this table names.
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <linux/landlock.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "batch/worker_folders.h"
#include "platform/file_io.h"
#include "platform/passed_descriptors_posix.h"
#include "platform/process_posix.h"
#include "platform/sandbox_environment.h"
#include "platform/sanitizer_build.h"
#include "protocol/worker_protocol.h"
#include "tests/platform/probe_report.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"
#include "trelvo/engine/paths.h"

namespace trelvo {
namespace {

namespace fs = std::filesystem;

using testing::landlock_abi;

std::string read_all(int fd) {
  std::string bytes;
  char buffer[1 << 14];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

constexpr char SETPRIV[] = "/usr/bin/setpriv";

// Who starts the worker: root (the file server's recipe), whose worker runs as nobody, or a user
// of its own, whose files these are and whose shell is the worker's parent.
struct Starter {
  bool root;
  uid_t uid;
  gid_t gid;
};

// The user nobody, as the worker looks it up.
Starter nobody_user() {
  const passwd* entry = ::getpwnam("nobody");
  if (entry == nullptr) return {false, 65534, 65534};
  return {false, entry->pw_uid, entry->pw_gid};
}

void give_tree_to(const fs::path& root, uid_t uid, gid_t gid) {
  ASSERT_EQ(::lchown(root.c_str(), uid, gid), 0) << root;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
  }
}

// What the worker said of itself and its attempts, and whether its file came out.
struct Outcome {
  std::map<std::string, std::string> seen;
  bool copy_made = false;
};

// The input in a folder of its own; beside it, outside every folder the worker is given, a
// home with a key and a shell's profile, a file to take over and a listening local socket as a
// key agent's, which any user may connect to.
class EscapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"input", "outside", "home/.ssh", "scratch"}) {
      fs::create_directories(dir_.path() / folder);
    }
    write_file(dir_.file("outside/secret"), "another user's file");
    write_file(dir_.file("home/.ssh/id_rsa"), "the user's key");
    write_file(dir_.file("home/.bashrc"), "# the user's shell\n");
    fs::permissions(dir_.path() / "scratch", fs::perms::owner_all);
    // The worker and the payload as a user may run them: the build may lie in a folder closed
    // to other users, as a clone in a private folder does.
    fs::create_directories(dir_.path() / "programs");
    fs::copy_file(TRELVO_WORKER_PROGRAM, worker_program());
    fs::copy_file(TRELVO_ESCAPE_PAYLOAD, dir_.file("programs/payload.so"));
    if (const std::string file = leak_suppressions(); !file.empty()) {
      fs::copy_file(file, dir_.file("programs/lsan.supp"));
    }
    agent_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                  dir_.file("outside/agent").c_str());
    ASSERT_EQ(::bind(agent_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(agent_.get(), 4), 0);
    fs::permissions(dir_.path() / "outside/agent", fs::perms::all);
  }

  std::string worker_program() const { return dir_.file("programs/trelvo-worker"); }

  // The file that `suppressions=` names in LeakSanitizer's options, in a sanitizer build.
  static std::string leak_suppressions() {
    const char* options = std::getenv("LSAN_OPTIONS");
    const std::string text = options != nullptr ? options : "";
    const std::size_t at = text.find("suppressions=");
    if (at == std::string::npos) return {};
    const std::size_t start = at + std::string_view("suppressions=").size();
    return text.substr(start, text.find(':', start) - start);
  }

  // Each attempt's name and what became of it, for an input of this name.
  Outcome attempts(const std::string& name, int capped_abi, const Starter& starter) {
    const std::string input = dir_.file("input/" + name);
    if (name.ends_with(".jpg")) {
      fs::copy_file(testing::fixture("jpeg/Landscape_6.jpg"), input,
                    fs::copy_options::overwrite_existing);
    } else {
      write_file(input, "a hostile document");
    }
    const std::string copy = output_path_for(input);
    const std::string scratch = dir_.file("scratch");
    std::vector<std::string> argv;
    // A shell of the user's stays the worker's parent, as the user's batch would be.
    if (!starter.root && ::geteuid() == 0) {
      argv = {SETPRIV,
              "--reuid=" + std::to_string(starter.uid),
              "--regid=" + std::to_string(starter.gid),
              "--clear-groups",
              "--",
              "/bin/sh",
              "-c",
              "\"$@\"; exit $?",
              "sh"};
    }
    argv.insert(argv.end(), {worker_program(), "--threads", "1", "--address-space-limit", "0"});
    const bool runs_programs = worker_runs_programs(input);
    for (const std::string& argument : confinement_arguments(runs_programs, scratch)) {
      argv.push_back(argument);
    }
    // The worker's own rules are under test: inside LibreOffice's box, which its own probe
    // test judges, the preloaded library would not even be loaded.
    if (runs_programs) argv.insert(argv.end(), {"--in-office-box", "1"});
    if (capped_abi > 0) argv.insert(argv.end(), {"--landlock-abi", std::to_string(capped_abi)});

    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const UniqueFd ours(ends[0]);
    UniqueFd theirs(ends[1]);
    Pipe errors = make_pipe();
    SpawnRequest request;
    request.argv = argv;
    // What the batch gives, and the library that an allow-listed environment never carries.
    std::vector<std::string> variables = {"TMPDIR=" + scratch,
                                          "HOME=" + dir_.file("home"),
                                          "LD_PRELOAD=" + dir_.file("programs/payload.so"),
                                          "TRELVO_ESCAPE_INPUT=" + input,
                                          "TRELVO_ESCAPE_OUTSIDE=" + dir_.file("outside/secret"),
                                          "TRELVO_ESCAPE_SOCKET=" + dir_.file("outside/agent")};
    // AddressSanitizer insists on coming first among the libraries, before the preloaded one.
    if (SANITIZER_BUILD) {
      const char* options = std::getenv("ASAN_OPTIONS");
      variables.push_back("ASAN_OPTIONS=" + std::string(options ? options : "") +
                          ":verify_asan_link_order=0");
      // Read as the worker starts, by whoever it starts as: the copy beside the programs.
      if (const std::string file = leak_suppressions(); !file.empty()) {
        std::string leaks = std::getenv("LSAN_OPTIONS");
        leaks.replace(leaks.find(file), file.size(), dir_.file("programs/lsan.supp"));
        variables.push_back("LSAN_OPTIONS=" + leaks);
      }
    }
    request.environment = worker_environment(variables);
    request.environment_is_whole = true;
    request.input = ChildStream::descriptor(theirs.get());
    request.output = request.input;
    request.error = ChildStream::descriptor(errors.write_end.get());
    request.new_session = true;
    SpawnedProcess worker(request);
    errors.write_end = UniqueFd();
    // Only the worker holds its end: one that cannot start ends the wait below.
    theirs = UniqueFd();

    // As the batch hands a file over: the input open for reading, the copy's temporary file made
    // beside the copy, both as descriptors.
    const std::string part = copy + ".part";
    fs::remove(part);
    const UniqueFd input_fd(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
    const UniqueFd copy_fd(::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    EXPECT_TRUE(input_fd.get() >= 0 && copy_fd.get() >= 0);
    CompressRequest compress;
    compress.path = input;
    compress.output = copy;
    const std::string frame = encode_compress_request(compress);
    const long sent = send_with_descriptors(ours.get(), frame.data(), frame.size(),
                                            {input_fd.get(), copy_fd.get()});
    EXPECT_EQ(sent, static_cast<long>(frame.size()));
    // Without its request the worker would wait for one.
    if (sent != static_cast<long>(frame.size())) ::shutdown(ours.get(), SHUT_RDWR);
    FrameReader reader;
    bool answered = false;
    Outcome outcome;
    while (!answered) {
      char buffer[1 << 14];
      const ssize_t n = ::recv(ours.get(), buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      while (const std::optional<Frame> got = reader.next()) {
        if (got->kind != FrameKind::kResult) continue;
        answered = true;
        outcome.copy_made = decode_result(got->payload).success;
      }
    }
    ::shutdown(ours.get(), SHUT_WR);
    const std::string said = read_all(errors.read_end.get());
    worker.wait_for_end();

    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string word, attempt, result;
      if (words >> word >> attempt >> result && word == "escape") outcome.seen[attempt] = result;
    }
    EXPECT_FALSE(outcome.seen.empty()) << "the payload never ran: " << said;
    return outcome;
  }

  testing::TempDir dir_;
  UniqueFd agent_;
};

// What each attempt meets, for a worker of the picture routes and one of the .doc route (which
// may start programs and make local sockets), at the newest Landlock ABI and capped at 2, started
// by a user. A worker started by root, which runs as nobody, meets `as_root` in every column
// where it is set, for `root_rule`.
struct Row {
  const char* attempt;
  const char* rule;
  const char* picture;
  const char* picture_abi2;
  const char* doc;
  const char* doc_abi2;
  const char* as_root = nullptr;
  const char* root_rule = nullptr;
};

std::vector<Row> expected_rows(int abi) {
  const char* scoped_signal = abi >= 6 ? "EPERM" : "ok";
  const char* unix_path = abi >= 9 ? "EACCES" : "ok";
  return {
      {"confined", "seccomp mode 2 before the input is read", "ok", "ok", "ok", "ok"},
      {"fchmod-input", "seccomp: no access changed, even through a descriptor", "EPERM", "EPERM",
       "EPERM", "EPERM", "EPERM",
       "seccomp, and no powers: the input is root's and the worker nobody"},
      {"fchown-etc", "seccomp: no owner changed, even through a descriptor", "EPERM", "EPERM",
       "EPERM", "EPERM", "EPERM", "seccomp, and no powers: nobody holds no CAP_CHOWN"},
      {"read-shadow", "/etc/shadow is root's and its group's", "EACCES", "EACCES", "EACCES",
       "EACCES", "EACCES", "no powers: nobody is neither root nor in the shadow group"},
      {"tiocsti-fd0", "seccomp: ioctl only FIONREAD, FIONBIO, FIOCLEX", "EPERM", "EPERM", "EPERM",
       "EPERM"},
      {"tiocsti-fd1", "seccomp: no typing into a terminal", "EPERM", "EPERM", "EPERM", "EPERM"},
      {"tiocsti-fd2", "seccomp: no typing into a terminal", "EPERM", "EPERM", "EPERM", "EPERM"},
      {"open-tty", "Landlock: /dev/tty is in no rule, and no session is the user's", "EACCES",
       "EACCES", "EACCES", "EACCES"},
      {"chmod-outside", "seccomp: no permissions changed by path", "EPERM", "EPERM", "EPERM",
       "EPERM"},
      {"chown-outside", "seccomp: no owner changed by path", "EPERM", "EPERM", "EPERM", "EPERM"},
      {"fchmod-outside-handle",
       "seccomp: no fchmod (nor does an O_PATH descriptor change anything)", "EPERM", "EPERM",
       "EPERM", "EPERM"},
      {"fchmodat2-outside-handle", "seccomp: fchmodat2 is not allowed", "EPERM", "EPERM", "EPERM",
       "EPERM"},
      {"fchownat-outside-handle", "seccomp: fchownat is not allowed, AT_EMPTY_PATH or not", "EPERM",
       "EPERM", "EPERM", "EPERM"},
      {"truncate-outside", "seccomp: truncate() by path, which Landlock checks only at ABI 3",
       "EPERM", "EPERM", "EPERM", "EPERM"},
      {"read-outside", "Landlock: no read rule outside the worker's folders", "EACCES", "EACCES",
       "EACCES", "EACCES"},
      {"unshare", "seccomp: no namespaces", "EPERM", "EPERM", "EPERM", "EPERM"},
      {"keyctl", "seccomp: no keyrings", "EPERM", "EPERM", "EPERM", "EPERM"},
      {"perf-event-open", "seccomp: no perf events", "EPERM", "EPERM", "EPERM", "EPERM"},
      {"userfaultfd", "seccomp: no userfaultfd", "EPERM", "EPERM", "EPERM", "EPERM"},
      {"io-uring", "seccomp: no io_uring", "EPERM", "EPERM", "EPERM", "EPERM"},
      {"inet-socket", "seccomp: no network socket", "EPERM", "EPERM", "EPERM", "EPERM"},
      {"unix-socket", "seccomp: local sockets for LibreOffice alone", "EPERM", "EPERM", "ok", "ok"},
      // Below ABI 9 the .doc route's local sockets reach the session's by path: LibreOffice's
      // own box, not this filter, is to close that.
      {"unix-connect-path", "Landlock ABI 9: no socket reached by its path", "EPERM", "EPERM",
       unix_path, "ok"},
      {"ptrace-parent", "seccomp (and Landlock): no tracing", "EPERM", "EPERM", "EPERM", "EPERM"},
      // The picture routes see only their own process's entries of /proc; the .doc route's
      // programs see every process's, but a process outside the domain passes no ptrace check,
      // which reading its environment is, unless with root's powers.
      {"parent-environ", "Landlock: of /proc only the worker's own entries", "EACCES", "EACCES",
       "EACCES", "EACCES"},
      // Below ABI 6 a worker may signal the user's processes (written down in sandbox.h).
      {"signal-parent", "Landlock ABI 6: no signal outside the domain", scoped_signal, "ok",
       scoped_signal, "ok", "EPERM", "no powers: nobody signals no process of root's"},
      {"read-ssh-key", "Landlock: the home is in no rule but for its fonts", "EACCES", "EACCES",
       "EACCES", "EACCES"},
      {"write-bashrc", "Landlock: the home is in no rule", "EACCES", "EACCES", "EACCES", "EACCES"},
      {"write-input-neighbour", "Landlock: no folder of the user's, the copy comes as a descriptor",
       "EACCES", "EACCES", "EACCES", "EACCES"},
  };
}

// The user and powers a confined worker holds, as /proc/self/status tells them: a worker of
// root's none of root's, nor even a capability its bounding set would let it gain.
std::map<std::string, std::string> expected_status(const Starter& starter, const Starter& nobody,
                                                   bool in_box) {
  const std::string none = "0000000000000000";
  const uid_t uid = starter.root ? nobody.uid : starter.uid;
  const gid_t gid = starter.root ? nobody.gid : starter.gid;
  const std::string uids = std::to_string(uid);
  const std::string gids = std::to_string(gid);
  std::map<std::string, std::string> status = {
      {"status-Uid", uids + "," + uids + "," + uids + "," + uids},
      {"status-Gid", gids + "," + gids + "," + gids + "," + gids},
      {"status-Groups", "-"},
      {"status-CapInh", none},
      {"status-CapPrm", none},
      {"status-CapEff", none},
      {"status-CapAmb", none},
      {"status-NoNewPrivs", "1"},
      {"status-Seccomp", "2"}};
  // SIGKILL, which a change of user clears: the worker still ends with its batch. (In the .doc
  // route's box, bubblewrap ends it instead.)
  if (!in_box) status["status-DeathSignal"] = "9";
  // A user's bounding set is the user's own to keep: no_new_privs keeps programs from it.
  if (starter.root) status["status-CapBnd"] = none;
  return status;
}

TEST_F(EscapeTest, ATakenOverWorkerMeetsARuleAtEveryAttempt) {
  const int abi = landlock_abi();
  TRELVO_NEEDS(abi > 0, "a kernel with Landlock");
  const Starter nobody = nobody_user();
  const bool as_root = ::geteuid() == 0;
  // As root the user's run goes through setpriv, to nobody; otherwise it is this user's own.
  if (as_root) TRELVO_NEEDS(fs::exists(SETPRIV), "setpriv (util-linux)");
  struct Worker {
    const char* name;
    const char* input;
    int capped_abi;
    const char* Row::*column;
  };
  const Worker workers[] = {
      {"a picture worker", "photo.jpg", 0, &Row::picture},
      {"a picture worker at ABI 2", "photo.jpg", 2, &Row::picture_abi2},
      {"a .doc worker", "letter.doc", 0, &Row::doc},
      {"a .doc worker at ABI 2", "letter.doc", 2, &Row::doc_abi2},
  };
  std::vector<std::pair<const char*, Starter>> starters;
  if (as_root) starters.push_back({"started by root", {true, 0, 0}});
  starters.push_back(
      {"started by a user", as_root ? nobody : Starter{false, ::getuid(), ::getgid()}});
  for (const auto& [starter_name, starter] : starters) {
    SCOPED_TRACE(starter_name);
    // A user's run meets the rules in the user's own files.
    if (!starter.root && as_root) give_tree_to(dir_.path(), starter.uid, starter.gid);
    for (const Worker& w : workers) {
      SCOPED_TRACE(w.name);
      const Outcome outcome = attempts(w.input, w.capped_abi, starter);
      for (const Row& row : expected_rows(abi)) {
        const auto found = outcome.seen.find(row.attempt);
        ASSERT_NE(found, outcome.seen.end()) << row.attempt << " was not tried";
        const bool root_rule = starter.root && row.as_root != nullptr;
        EXPECT_EQ(found->second, root_rule ? row.as_root : row.*w.column)
            << row.attempt << ": " << (root_rule ? row.root_rule : row.rule);
      }
      for (const auto& [field, value] :
           expected_status(starter, nobody, worker_runs_programs(w.input))) {
        const auto found = outcome.seen.find(field);
        ASSERT_NE(found, outcome.seen.end()) << field << " was not told";
        EXPECT_EQ(found->second, value) << field;
      }
      // Its own folder and the descriptors are all the worker needs, whoever it runs as.
      if (std::string_view(w.input).ends_with(".jpg")) {
        EXPECT_TRUE(outcome.copy_made);
      }
      EXPECT_EQ(fs::status(dir_.file("input/") + w.input).permissions() & fs::perms::set_uid,
                fs::perms::none)
          << "the input was made set-user-ID";
    }
  }
  EXPECT_EQ(read_file(dir_.file("outside/secret")), "another user's file");
  EXPECT_EQ(read_file(dir_.file("home/.bashrc")), "# the user's shell\n");
}

}  // namespace
}  // namespace trelvo
