#include "platform/sandbox_filter_linux.h"

#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/sanitizer_build.h"

namespace trelvo {
namespace {

// Measured with strace -f over every route and option (the .doc route's LibreOffice included),
// and widened to the close kin of each call that a library may pick instead (readv for read,
// ppoll for poll, the calls that x86_64 keeps from before the *at forms). Docker's default
// profile and Chromium's renderer policy guided what stays out: every call that changes a
// file's permissions, owner, dates or attributes, by its path or through a descriptor (the batch
// gives the copy its input's, and the input's descriptor must not make the input public),
// truncate(), namespaces, mounts, keyrings, ptrace, io_uring, perf events, userfaultfd, bpf,
// another process's memory, and System V IPC. A name this architecture lacks is passed over.
constexpr int ALWAYS[] = {
    // Files, which Landlock governs by path.
    SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(readv), SCMP_SYS(writev), SCMP_SYS(pread64),
    SCMP_SYS(pwrite64), SCMP_SYS(preadv), SCMP_SYS(pwritev), SCMP_SYS(preadv2), SCMP_SYS(pwritev2),
    SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(openat2), SCMP_SYS(creat), SCMP_SYS(close),
    SCMP_SYS(close_range), SCMP_SYS(lseek), SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(fstat),
    SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(statfs), SCMP_SYS(fstatfs), SCMP_SYS(access),
    SCMP_SYS(faccessat), SCMP_SYS(faccessat2), SCMP_SYS(readlink), SCMP_SYS(readlinkat),
    SCMP_SYS(getdents), SCMP_SYS(getdents64), SCMP_SYS(getcwd), SCMP_SYS(chdir), SCMP_SYS(fchdir),
    SCMP_SYS(mkdir), SCMP_SYS(mkdirat), SCMP_SYS(rmdir), SCMP_SYS(unlink), SCMP_SYS(unlinkat),
    SCMP_SYS(rename), SCMP_SYS(renameat), SCMP_SYS(renameat2), SCMP_SYS(link), SCMP_SYS(linkat),
    SCMP_SYS(symlink), SCMP_SYS(symlinkat), SCMP_SYS(ftruncate), SCMP_SYS(fallocate),
    SCMP_SYS(fadvise64), SCMP_SYS(readahead), SCMP_SYS(fsync), SCMP_SYS(fdatasync),
    SCMP_SYS(sync_file_range), SCMP_SYS(flock), SCMP_SYS(fcntl), SCMP_SYS(dup), SCMP_SYS(dup2),
    SCMP_SYS(dup3), SCMP_SYS(pipe), SCMP_SYS(pipe2), SCMP_SYS(sendfile), SCMP_SYS(copy_file_range),
    SCMP_SYS(splice), SCMP_SYS(umask), SCMP_SYS(getxattr), SCMP_SYS(lgetxattr), SCMP_SYS(fgetxattr),
    SCMP_SYS(listxattr), SCMP_SYS(llistxattr), SCMP_SYS(flistxattr),
    // Memory.
    SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect),
    SCMP_SYS(madvise), SCMP_SYS(mincore), SCMP_SYS(msync), SCMP_SYS(mlock), SCMP_SYS(mlock2),
    SCMP_SYS(munlock), SCMP_SYS(membarrier), SCMP_SYS(memfd_create), SCMP_SYS(get_mempolicy),
    SCMP_SYS(set_mempolicy), SCMP_SYS(mbind),
    // Threads, signals, waiting and time.
    SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(wait4),
    SCMP_SYS(waitid), SCMP_SYS(futex), SCMP_SYS(futex_waitv), SCMP_SYS(set_robust_list),
    SCMP_SYS(get_robust_list), SCMP_SYS(rseq), SCMP_SYS(set_tid_address), SCMP_SYS(arch_prctl),
    SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity), SCMP_SYS(sched_setaffinity),
    SCMP_SYS(sched_getparam), SCMP_SYS(sched_setparam), SCMP_SYS(sched_getscheduler),
    SCMP_SYS(sched_setscheduler), SCMP_SYS(sched_getattr), SCMP_SYS(sched_setattr),
    SCMP_SYS(sched_get_priority_max), SCMP_SYS(sched_get_priority_min), SCMP_SYS(getpriority),
    SCMP_SYS(setpriority), SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
    SCMP_SYS(rt_sigpending), SCMP_SYS(rt_sigsuspend), SCMP_SYS(rt_sigtimedwait),
    SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall), SCMP_SYS(kill), SCMP_SYS(tgkill),
    SCMP_SYS(tkill), SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(select), SCMP_SYS(pselect6),
    SCMP_SYS(epoll_create), SCMP_SYS(epoll_create1), SCMP_SYS(epoll_ctl), SCMP_SYS(epoll_wait),
    SCMP_SYS(epoll_pwait), SCMP_SYS(epoll_pwait2), SCMP_SYS(eventfd), SCMP_SYS(eventfd2),
    SCMP_SYS(timerfd_create), SCMP_SYS(timerfd_settime), SCMP_SYS(timerfd_gettime),
    SCMP_SYS(timer_create), SCMP_SYS(timer_settime), SCMP_SYS(timer_gettime),
    SCMP_SYS(timer_getoverrun), SCMP_SYS(timer_delete), SCMP_SYS(alarm), SCMP_SYS(getitimer),
    SCMP_SYS(setitimer), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep), SCMP_SYS(clock_gettime),
    SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(time), SCMP_SYS(times),
    // What the process is and may use.
    SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(getuid), SCMP_SYS(geteuid),
    SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(getresuid), SCMP_SYS(getresgid),
    SCMP_SYS(getgroups), SCMP_SYS(getpgrp), SCMP_SYS(getpgid), SCMP_SYS(getsid), SCMP_SYS(setpgid),
    SCMP_SYS(setsid), SCMP_SYS(capget), SCMP_SYS(getrlimit), SCMP_SYS(getrusage), SCMP_SYS(uname),
    SCMP_SYS(sysinfo), SCMP_SYS(getrandom), SCMP_SYS(getcpu),
    // Sockets handed over or made as a pair; socket() itself is the .doc route's alone.
    SCMP_SYS(sendto), SCMP_SYS(recvfrom), SCMP_SYS(sendmsg), SCMP_SYS(recvmsg), SCMP_SYS(sendmmsg),
    SCMP_SYS(recvmmsg), SCMP_SYS(shutdown), SCMP_SYS(getsockname), SCMP_SYS(getpeername),
    SCMP_SYS(getsockopt), SCMP_SYS(setsockopt), SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(listen),
    SCMP_SYS(accept), SCMP_SYS(accept4),
    // More confinement only narrows.
    SCMP_SYS(seccomp), SCMP_SYS(landlock_create_ruleset), SCMP_SYS(landlock_add_rule),
    SCMP_SYS(landlock_restrict_self)};

// The requests of ioctl() that go through: whether bytes wait and blocking and close-on-exec
// on a descriptor. Terminal queries fail as on a descriptor that is no terminal (isatty() and
// the libraries' width probes); every other request, TIOCSTI and TIOCLINUX among them, fails
// with EPERM.
constexpr unsigned long IOCTL_ALLOWED[] = {FIONREAD, FIONBIO, FIOCLEX, FIONCLEX};
constexpr unsigned long IOCTL_NOT_A_TERMINAL[] = {TCGETS, TIOCGWINSZ, TIOCGPGRP};

// prctl() options: naming a thread or a mapping, the parent-death signal, and asking.
constexpr unsigned long PRCTL_ALLOWED[] = {
    PR_SET_NAME,         PR_GET_NAME,    PR_SET_PDEATHSIG, PR_GET_PDEATHSIG, PR_GET_DUMPABLE,
    PR_SET_NO_NEW_PRIVS, PR_GET_NO_NEW_PRIVS, PR_GET_SECCOMP, PR_CAPBSET_READ, PR_GET_TIMERSLACK,
    0x53564d41 /* PR_SET_VMA, which Debian 12's header lacks */};

// The CLONE_NEW* flags that clone() takes; each starts a namespace.
constexpr std::uint64_t NEW_NAMESPACES =
    0x00020000 | 0x02000000 | 0x04000000 | 0x08000000 | 0x10000000 | 0x20000000 | 0x40000000;

using FilterOwner = std::unique_ptr<void, void (*)(scmp_filter_ctx)>;

void check_filter(int result, const char* what) {
  if (result < 0) {
    throw std::runtime_error(std::string("Cannot confine the worker: seccomp ") + what + ": " +
                             std::strerror(-result));
  }
}

// In place of SCMP_Ax, C compound literals that C++ compilers refuse when pedantic.
scmp_arg_cmp argument(unsigned int index, scmp_compare op, std::uint64_t datum,
                      std::uint64_t datum_b = 0) {
  return {index, op, datum, datum_b};
}

// The kernel reads ioctl's request and prctl's option as 32 bits: the bits above must not
// hide one.
scmp_arg_cmp low_bits(unsigned int index, unsigned long value) {
  return argument(index, SCMP_CMP_MASKED_EQ, 0xffffffffu, value);
}

class Filter {
 public:
  Filter() : filter_(seccomp_init(SCMP_ACT_ERRNO(EPERM)), seccomp_release) {
    if (!filter_) throw std::runtime_error("Cannot confine the worker: seccomp has no memory");
    check_filter(seccomp_attr_set(filter_.get(), SCMP_FLTATR_CTL_TSYNC, 1), "threads");
  }

  // The call goes through when every comparison in `when` holds.
  void allow(int call, std::initializer_list<scmp_arg_cmp> when = {}) {
    add(SCMP_ACT_ALLOW, call, when);
  }
  void fail(int call, int error, std::initializer_list<scmp_arg_cmp> when = {}) {
    add(SCMP_ACT_ERRNO(static_cast<std::uint32_t>(error)), call, when);
  }

  void load() { check_filter(seccomp_load(filter_.get()), "load"); }

 private:
  void add(std::uint32_t action, int call, std::initializer_list<scmp_arg_cmp> when) {
    if (call < 0) return;  // not a call of this architecture
    check_filter(seccomp_rule_add_array(filter_.get(), action, call,
                                        static_cast<unsigned int>(when.size()), std::data(when)),
                 "rule");
  }

  FilterOwner filter_;
};

}  // namespace

void install_syscall_filter(bool run_programs) {
  Filter filter;
  for (const int call : ALWAYS) filter.allow(call);
  for (const unsigned long request : IOCTL_ALLOWED) {
    filter.allow(SCMP_SYS(ioctl), {low_bits(1, request)});
  }
  for (const unsigned long request : IOCTL_NOT_A_TERMINAL) {
    filter.fail(SCMP_SYS(ioctl), ENOTTY, {low_bits(1, request)});
  }
  for (const unsigned long option : PRCTL_ALLOWED) {
    filter.allow(SCMP_SYS(prctl), {low_bits(0, option)});
  }
  // Threads and helpers start through clone, without a namespace; clone3 takes its flags in
  // memory, out of a filter's sight, and glibc falls back to clone when it is missing.
  filter.allow(SCMP_SYS(clone), {argument(0, SCMP_CMP_MASKED_EQ, NEW_NAMESPACES, 0)});
  filter.fail(SCMP_SYS(clone3), ENOSYS);
  // Limits of this process only.
  filter.allow(SCMP_SYS(prlimit64), {argument(0, SCMP_CMP_EQ, 0)});
  filter.allow(SCMP_SYS(setrlimit));
  // Asking which personality is in force; changing it could turn off address randomization.
  filter.allow(SCMP_SYS(personality), {low_bits(0, 0xffffffffu)});
  filter.allow(SCMP_SYS(socketpair), {argument(0, SCMP_CMP_EQ, AF_UNIX)});
  // LibreOffice talks over local sockets; Landlock keeps them from the session's, by path at
  // ABI 9 and abstract at ABI 6.
  if (run_programs) {
    filter.allow(SCMP_SYS(socket), {argument(0, SCMP_CMP_EQ, AF_UNIX)});
    filter.allow(SCMP_SYS(execve));
    filter.allow(SCMP_SYS(execveat));
  }
  // LeakSanitizer stops the world at exit by ptrace-attaching to this process's threads from a
  // helper it clones; Landlock still keeps ptrace to this process's own domain.
  if (SANITIZER_BUILD) {
    filter.allow(SCMP_SYS(ptrace));
    filter.allow(SCMP_SYS(prctl), {low_bits(0, PR_SET_PTRACER)});
    filter.allow(SCMP_SYS(prctl), {low_bits(0, PR_SET_DUMPABLE)});
  }
  filter.load();
}

}  // namespace trelvo
