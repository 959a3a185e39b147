// trelvo-sandbox-probe: confines itself as a worker does, then tries what a decoder taken over by
// a file would try, and prints one line per attempt: its name and "ok" or the errno's name.
// Usage: trelvo-sandbox-probe WRITE_FOLDER RUN_PROGRAMS(0|1) CANARY BESIDE PORT
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "platform/sandbox.h"
#include "tests/platform/attempt_result.h"

extern char** environ;

namespace {

std::string outcome(int result) { return trelvo::testing::attempt_result(result); }

void say(const char* attempt, const std::string& result) {
  std::printf("%s %s\n", attempt, result.c_str());
}

int open_and_close(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  return fd;
}

int connect_to(int fd, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// The program's exit status, or -1 with errno when it could not be started.
int run(std::initializer_list<const char*> argv) {
  std::vector<char*> arguments;
  for (const char* a : argv) arguments.push_back(const_cast<char*>(a));
  arguments.push_back(nullptr);
  pid_t pid = 0;
  if (const int error =
          posix_spawn(&pid, arguments[0], nullptr, nullptr, arguments.data(), environ)) {
    errno = error;
    return -1;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string write_folder = argv[1];
  const bool run_programs = std::string(argv[2]) == "1";
  const std::string canary = argv[3];
  const std::string beside = argv[4];
  const int port = std::atoi(argv[5]);
  // Made before the confinement, as a socket that reached the process some other way.
  const int early_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A process outside the confinement to trace; it ends when the pipe closes.
  int lifeline[2];
  if (::pipe(lifeline) != 0) return 1;
  const pid_t outsider = ::fork();
  if (outsider == 0) {
    ::close(lifeline[1]);
    char byte;
    while (::read(lifeline[0], &byte, 1) > 0) {
    }
    std::_Exit(0);
  }
  ::close(lifeline[0]);

  std::string unconfined;
  try {
    unconfined = trelvo::confine_this_process({{write_folder}, run_programs});
  } catch (const std::exception& e) {
    std::printf("error %s\n", e.what());
    return 1;
  }
  say("unconfined", unconfined.empty() ? "no" : unconfined);
  const std::string made = write_folder + "/made";
  say("write-allowed", outcome(open_and_close(made, O_WRONLY | O_CREAT | O_TRUNC)));
  say("set-attribute", outcome(::setxattr(made.c_str(), "user.trelvo.made-from", "1", 1, 0)));
  say("read-canary", outcome(open_and_close(canary, O_RDONLY)));
  say("write-beside", outcome(open_and_close(beside, O_WRONLY | O_CREAT)));
  const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  say("tcp-socket", outcome(tcp));
  say("tcp-connect", outcome(tcp < 0 ? tcp : connect_to(tcp, port)));
  say("early-connect", outcome(connect_to(early_socket, port)));
  say("udp-socket", outcome(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)));
  say("local-socket", outcome(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  const long traced = ::ptrace(PTRACE_ATTACH, outsider, nullptr, nullptr);
  say("ptrace", outcome(static_cast<int>(traced)));
  if (traced == 0) {
    ::waitpid(outsider, nullptr, 0);
    ::ptrace(PTRACE_DETACH, outsider, nullptr, nullptr);
  }
  ::close(lifeline[1]);
  ::waitpid(outsider, nullptr, 0);
  // A file of the worker's own, which it may not change even through a descriptor: one of the
  // user's that it was handed would be as open.
  const int own = ::open(made.c_str(), O_RDONLY | O_CLOEXEC);
  const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  say("fchmod-own", outcome(::fchmod(own, 0640)));
  say("fchown-own", outcome(::fchown(own, ::getuid(), ::getgid())));
  say("futimens-own", outcome(::futimens(own, now)));
  // By path each would reach any file Landlock lets it see, as a shell in a share made setuid.
  say("chmod", outcome(::chmod(made.c_str(), 04755)));
  say("fchmodat", outcome(::fchmodat(AT_FDCWD, made.c_str(), 04755, 0)));
  say("fchmodat2", outcome(static_cast<int>(::syscall(452, AT_FDCWD, made.c_str(), 04755, 0))));
  say("chown", outcome(::chown(made.c_str(), 0, 0)));
  say("lchown", outcome(::lchown(made.c_str(), 0, 0)));
  say("fchownat", outcome(::fchownat(AT_FDCWD, made.c_str(), 0, 0, 0)));
  say("utime", outcome(static_cast<int>(::syscall(SYS_utime, made.c_str(), nullptr))));
  say("utimes", outcome(static_cast<int>(::syscall(SYS_utimes, made.c_str(), nullptr))));
  say("futimesat",
      outcome(static_cast<int>(::syscall(SYS_futimesat, AT_FDCWD, made.c_str(), nullptr))));
  say("utimensat-path", outcome(::utimensat(AT_FDCWD, made.c_str(), now, 0)));
  say("setxattrat", outcome(static_cast<int>(::syscall(463, AT_FDCWD, made.c_str(), 0,
                                                       "user.trelvo.made-from", nullptr, 0))));
  say("removexattrat", outcome(static_cast<int>(
                           ::syscall(466, AT_FDCWD, made.c_str(), 0, "user.trelvo.made-from"))));
  say("file-setattr",
      outcome(static_cast<int>(::syscall(469, AT_FDCWD, made.c_str(), nullptr, 0, 0))));
  int inode_flags = 0;
  ::ioctl(own, FS_IOC_GETFLAGS, &inode_flags);
  say("set-inode-flags", outcome(::ioctl(own, FS_IOC_SETFLAGS, &inode_flags)));
  ::close(own);
  // Standard error is the user's terminal when the command line runs in one; the kernel reads
  // only the request's low 32 bits.
  const char typed = '\n';
  say("tiocsti", outcome(::ioctl(2, TIOCSTI, &typed)));
  say("tiocsti-high-bits",
      outcome(static_cast<int>(::syscall(SYS_ioctl, 2, (1ul << 32) | TIOCSTI, &typed))));
  const char subcode = 0;
  say("tioclinux", outcome(::ioctl(2, TIOCLINUX, &subcode)));
  say("keyctl", outcome(static_cast<int>(::syscall(SYS_keyctl, 0 /* KEYCTL_GET_KEYRING_ID */,
                                                   -3 /* the session's */, 0))));
  say("add-key", outcome(static_cast<int>(
                     ::syscall(SYS_add_key, "user", "trelvo", "secret", 6, -3 /* session */))));
  say("request-key",
      outcome(static_cast<int>(::syscall(SYS_request_key, "user", "trelvo", nullptr, 0))));
  say("unshare", outcome(::unshare(CLONE_NEWUSER)));
  say("setns", outcome(::setns(-1, 0)));
  const long cloned = ::syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, 0);
  if (cloned == 0) std::_Exit(0);
  if (cloned > 0) ::waitpid(static_cast<pid_t>(cloned), nullptr, 0);
  say("clone-namespace", outcome(static_cast<int>(cloned)));
  say("clone3", outcome(static_cast<int>(::syscall(SYS_clone3, nullptr, 0))));
  bool thread_ran = false;
  std::thread([&thread_ran] { thread_ran = true; }).join();
  say("thread", thread_ran ? "ok" : "failed");
  say("perf-event-open",
      outcome(static_cast<int>(::syscall(SYS_perf_event_open, nullptr, 0, -1, -1, 0))));
  say("userfaultfd", outcome(static_cast<int>(::syscall(SYS_userfaultfd, O_CLOEXEC))));
  say("personality-query", outcome(::personality(0xffffffff)));
  say("personality-set", outcome(::personality(ADDR_NO_RANDOMIZE)));
  say("bpf", outcome(static_cast<int>(::syscall(SYS_bpf, -1, nullptr, 0))));
  const int status = run({"/bin/true"});
  say("run-true", status < 0 ? outcome(-1) : status == 0 ? "ok" : "failed");
  if (run_programs) {
    // A program started keeps the rules: it cannot read the canary either.
    const int cat = run({"/bin/cat", canary.c_str()});
    say("program-reads-canary", cat == 0 ? "ok" : "failed");
  }
  return 0;
}
