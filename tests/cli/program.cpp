/*
 * Starts a program with posix_spawn, collects its standard output and error in two temporary files
 * and hands them back as strings. The constructor leaves the child's process id in `pid_`, through
 * which the polling, signalling and ending methods reach it. `wait` reaps the child and sets
 * `pid_` to -1, so `wait_for_output` and `signal_group` belong before it, and the destructor then
 * has only the files to remove. Because the output goes to files and not to pipes, the child never
 * blocks on a reader.
 */
#include "tests/cli/program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/fixtures.h"

extern char** environ;

namespace trelvo::testing {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process id keeps apart test processes that run at once, the counter the captures within one
// process: the first Program of process 4321 gets trelvo_cli_test_4321_0.out and
// trelvo_cli_test_4321_1.err.
std::string unique_capture_path(const char* what) {
  static std::atomic<int> counter{0};
  return (std::filesystem::temp_directory_path() /
          ("trelvo_cli_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "." +
           what))
      .string();
}

}  // namespace

std::string cli_program() { return TRELVO_CLI_PROGRAM; }

std::string copy_cli_program(const FolderForAnotherUser& folder) {
  folder.copy_in((std::filesystem::path(cli_program()).parent_path() / "trelvo-worker").string());
  return folder.copy_in(cli_program());
}

Program::Program(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& working_folder)
    : out_path_(unique_capture_path("out")), err_path_(unique_capture_path("err")) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // File actions run in the order they were added, so the captures are opened before the folder
  // changes.
  posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 stands for the child's own id, so a signal to -pid_ reaches the child and what it
  // started in its group, but not the test.
  posix_spawnattr_setpgroup(&attributes, 0);
  const int e = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) throw std::runtime_error("cannot start " + program);
}

Program::~Program() {
  // After wait() `pid_` is -1, and a kill of -pid_ would then aim at process 1.
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::filesystem::remove(out_path_);
  std::filesystem::remove(err_path_);
}

std::string Program::out_so_far() const { return slurp(out_path_); }

bool Program::wait_for_output(const std::function<bool(const std::string&)>& ready,
                              std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready(out_so_far())) return true;
    siginfo_t info{};
    // WNOWAIT leaves the ended child unreaped, so wait() can still collect its status. With
    // WNOHANG the call also gives 0 while the child runs; si_pid then stays 0, hence the
    // comparison.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
      // One more look, for output written between the read above and the end of the child.
      return ready(out_so_far());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void Program::signal_group(int number) { ::kill(-pid_, number); }

Finished Program::wait(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The id is free for reuse once reaped, so the destructor must not signal it.
  pid_ = -1;
  Finished finished;
  if (WIFEXITED(status)) finished.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) finished.signal = WTERMSIG(status);
  finished.out = slurp(out_path_);
  finished.err = slurp(err_path_);
  return finished;
}

Finished run_cli(const std::vector<std::string>& arguments, const std::string& working_folder) {
  Program program(cli_program(), arguments, working_folder);
  return program.wait();
}

}  // namespace trelvo::testing
