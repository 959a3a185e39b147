#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/landlock.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/sandbox.h"
#include "platform/unique_fd_posix.h"

namespace trelvo {
namespace {

// The kernel's ruleset attribute as of Landlock's ABI 6. Debian 12's header stops before the
// network and the scopes; an older kernel takes the longer structure as long as the fields it
// does not know are zero.
struct RulesetAttributes {
  std::uint64_t handled_access_fs = 0;
  std::uint64_t handled_access_net = 0;
  std::uint64_t scoped = 0;
};

constexpr std::uint64_t FS_TRUNCATE = 1ull << 14;   // ABI 3
constexpr std::uint64_t FS_IOCTL_DEV = 1ull << 15;  // ABI 5
constexpr std::uint64_t NET_BIND_TCP = 1ull << 0;   // ABI 4
constexpr std::uint64_t NET_CONNECT_TCP = 1ull << 1;
constexpr std::uint64_t SCOPE_ABSTRACT_UNIX_SOCKET = 1ull << 0;  // ABI 6
constexpr std::uint64_t SCOPE_SIGNAL = 1ull << 1;

constexpr std::uint64_t READ = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr std::uint64_t EXECUTE = LANDLOCK_ACCESS_FS_EXECUTE;
constexpr std::uint64_t WRITE =
    READ | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
    LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_SYM |
    LANDLOCK_ACCESS_FS_REFER | FS_TRUNCATE;
// What a rule on a file, not a folder, may grant.
constexpr std::uint64_t FILE_ACCESS = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                      LANDLOCK_ACCESS_FS_READ_FILE | FS_TRUNCATE | FS_IOCTL_DEV;

// Libraries, fonts and configuration; /proc and /sys for what the libraries learn of the
// machine (another process's entries there stay closed: Landlock keeps ptrace inside the domain).
constexpr const char* SYSTEM_FOLDERS[] = {"/usr",    "/lib",  "/lib32", "/lib64",
                                          "/libx32", "/bin",  "/sbin",  "/etc",
                                          "/opt",    "/proc", "/sys",   "/var/cache/fontconfig"};
// Relative to the home folder: the user's own fonts and their configuration.
constexpr const char* USER_FONT_FOLDERS[] = {".fonts", ".local/share/fonts", ".config/fontconfig",
                                             ".cache/fontconfig"};
// LibreOffice's shared extensions, which Debian links to from /usr.
constexpr const char* PROGRAM_FOLDERS[] = {"/var/lib/libreoffice", "/var/spool/libreoffice"};
constexpr const char* READ_DEVICES[] = {"/dev/zero", "/dev/random", "/dev/urandom"};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// The file that `suppressions=` names in LeakSanitizer's options ("name=value" pairs parted by
// ':'), or nothing.
std::string leak_suppressions_file() {
  const char* options = std::getenv("LSAN_OPTIONS");
  if (options == nullptr) return {};
  constexpr std::string_view KEY = "suppressions=";
  const std::string_view text(options);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find(':', start), text.size());
    if (const std::string_view pair = text.substr(start, end - start); pair.starts_with(KEY)) {
      return std::string(pair.substr(KEY.size()));
    }
    start = end + 1;
  }
  return {};
}

std::runtime_error confinement_error(const std::string& what, int error) {
  return std::runtime_error("Cannot confine the worker: " + what + ": " + std::strerror(error));
}

int landlock_abi() {
  const long abi =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

bool has_seccomp() { return ::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0; }

std::size_t thread_count() {
  std::size_t count = 0;
  const std::unique_ptr<DIR, int (*)(DIR*)> tasks(::opendir("/proc/self/task"), ::closedir);
  if (!tasks) return 1;
  while (const dirent* entry = ::readdir(tasks.get())) count += entry->d_name[0] != '.';
  return count;
}

class Ruleset {
 public:
  explicit Ruleset(int abi) {
    attributes_.handled_access_fs = ((1ull << 13) - 1) | (abi >= 2 ? LANDLOCK_ACCESS_FS_REFER : 0) |
                                    (abi >= 3 ? FS_TRUNCATE : 0) | (abi >= 5 ? FS_IOCTL_DEV : 0);
    // No port is allowed: a TCP socket can neither connect nor bind.
    if (abi >= 4) attributes_.handled_access_net = NET_BIND_TCP | NET_CONNECT_TCP;
    if (abi >= 6) attributes_.scoped = SCOPE_ABSTRACT_UNIX_SOCKET | SCOPE_SIGNAL;
    fd_ = UniqueFd(static_cast<int>(
        ::syscall(SYS_landlock_create_ruleset, &attributes_, sizeof attributes_, 0)));
    if (fd_.get() < 0) throw confinement_error("Landlock ruleset", errno);
  }

  // A path that does not exist, or that this user cannot reach anyway, needs no rule.
  void allow(const std::string& path, std::uint64_t access) {
    const UniqueFd target(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (target.get() < 0) {
      if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == ELOOP) return;
      throw confinement_error("'" + path + "'", errno);
    }
    struct stat status {};
    if (::fstat(target.get(), &status) != 0) throw confinement_error("'" + path + "'", errno);
    if (!S_ISDIR(status.st_mode)) access &= FILE_ACCESS;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = access & attributes_.handled_access_fs;
    rule.parent_fd = target.get();
    if (::syscall(SYS_landlock_add_rule, fd_.get(), LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
      throw confinement_error("Landlock rule for '" + path + "'", errno);
    }
  }

  void restrict_self() {
    if (::syscall(SYS_landlock_restrict_self, fd_.get(), 0) != 0) {
      throw confinement_error("Landlock", errno);
    }
  }

 private:
  RulesetAttributes attributes_;
  UniqueFd fd_;
};

void confine_files(int abi, const SandboxRules& rules) {
  Ruleset ruleset(abi);
  const std::uint64_t system = READ | (rules.run_programs ? EXECUTE : 0);
  for (const char* folder : SYSTEM_FOLDERS) ruleset.allow(folder, system);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    for (const char* folder : USER_FONT_FOLDERS) {
      ruleset.allow(std::string(home) + "/" + folder, READ);
    }
  }
  for (const char* device : READ_DEVICES) ruleset.allow(device, READ);
  ruleset.allow("/dev/null", READ | LANDLOCK_ACCESS_FS_WRITE_FILE | FS_TRUNCATE);
  // LibreOffice keeps the pipe that makes it a single instance in /tmp whatever TMPDIR says,
  // and removes it as it ends; nothing there can be read or listed.
  if (rules.run_programs) {
    for (const char* folder : PROGRAM_FOLDERS) ruleset.allow(folder, READ);
    ruleset.allow("/tmp", LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_REMOVE_FILE);
  }
  // LeakSanitizer reads its suppressions when it first meets a leak, which is at exit.
  if (SANITIZED) {
    if (const std::string file = leak_suppressions_file(); !file.empty()) ruleset.allow(file, READ);
  }
  for (const std::string& folder : rules.read_folders) ruleset.allow(folder, READ);
  for (const std::string& folder : rules.write_folders) ruleset.allow(folder, WRITE);
  ruleset.restrict_self();
}

using FilterOwner = std::unique_ptr<void, void (*)(scmp_filter_ctx)>;

void check_filter(int result, const char* what) {
  if (result < 0) throw confinement_error(std::string("seccomp ") + what, -result);
}

// Calls that Debian 12's libseccomp has no name for. Every architecture but alpha numbers the
// calls added since Linux 5.1 alike.
constexpr int FCHMODAT2 = 452;
constexpr int SETXATTRAT = 463;
constexpr int REMOVEXATTRAT = 466;
constexpr int FILE_SETATTR = 469;

// The CLONE_NEW* flags that clone() takes; each starts a namespace.
constexpr std::uint64_t NEW_NAMESPACES[] = {0x00020000, 0x02000000, 0x04000000, 0x08000000,
                                            0x10000000, 0x20000000, 0x40000000};

// In place of SCMP_Ax, C compound literals that C++ compilers refuse when pedantic.
scmp_arg_cmp argument(unsigned int index, scmp_compare op, std::uint64_t datum,
                      std::uint64_t datum_b = 0) {
  return {index, op, datum, datum_b};
}

// The kernel reads an ioctl's request as 32 bits: the bits above must not hide one.
scmp_arg_cmp ioctl_request(unsigned long request) {
  return argument(1, SCMP_CMP_MASKED_EQ, 0xffffffffu, request);
}

class Filter {
 public:
  Filter() : filter_(seccomp_init(SCMP_ACT_ALLOW), seccomp_release) {
    if (!filter_) throw std::runtime_error("Cannot confine the worker: seccomp has no memory");
    check_filter(seccomp_attr_set(filter_.get(), SCMP_FLTATR_CTL_TSYNC, 1), "threads");
  }

  // The call fails with `error` when every comparison in `when` holds.
  void refuse(int call, const char* what, std::initializer_list<scmp_arg_cmp> when = {},
              int error = EPERM) {
    check_filter(seccomp_rule_add_array(filter_.get(), SCMP_ACT_ERRNO(error), call,
                                        static_cast<unsigned int>(when.size()), std::data(when)),
                 what);
  }

  void load() { check_filter(seccomp_load(filter_.get()), "load"); }

 private:
  FilterOwner filter_;
};

// Every call is allowed but these, which fail with EPERM (Landlock's refusals are EACCES): the
// libraries see an error they handle rather than a killed process.
void install_filter(bool run_programs) {
  Filter filter;
  // No socket at all, but for the .doc route's local ones, which LibreOffice talks over. Landlock
  // does not govern connect() to a socket with a path, so a local socket could reach the user's
  // session bus or key agent; and its TCP rules stand behind this: listen() binds a socket that
  // was never bound without asking them, and UDP and the other families are not theirs.
  if (run_programs) {
    filter.refuse(SCMP_SYS(socket), "socket", {argument(0, SCMP_CMP_NE, AF_UNIX)});
  } else {
    filter.refuse(SCMP_SYS(socket), "socket");
  }
  // io_uring makes sockets and opens files without the calls above.
  for (const int call :
       {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register),
        SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev)}) {
    filter.refuse(call, "call");
  }
  // The trusted side records how each copy was made in an extended attribute of the copy; a
  // worker taken over by a file must not forge one for a copy it left.
  for (const int call :
       {SCMP_SYS(setxattr), SCMP_SYS(lsetxattr), SCMP_SYS(fsetxattr), SETXATTRAT,
        SCMP_SYS(removexattr), SCMP_SYS(lremovexattr), SCMP_SYS(fremovexattr), REMOVEXATTRAT}) {
    filter.refuse(call, "attributes");
  }
  // Landlock governs neither permissions, owners, dates nor inode flags: as root a worker could
  // make a shell in a share setuid or hand itself files in /etc. The engine changes only its own
  // copy, through a descriptor (fchmod, fchown, futimens: utimensat without a path).
  for (const int call :
       {SCMP_SYS(chmod), SCMP_SYS(fchmodat), FCHMODAT2, SCMP_SYS(chown), SCMP_SYS(lchown),
        SCMP_SYS(fchownat), SCMP_SYS(utime), SCMP_SYS(utimes), SCMP_SYS(futimesat), FILE_SETATTR}) {
    filter.refuse(call, "file owners and permissions");
  }
  filter.refuse(SCMP_SYS(utimensat), "file dates", {argument(1, SCMP_CMP_NE, 0)});
  for (const unsigned long request : {FS_IOC_SETFLAGS, FS_IOC32_SETFLAGS, FS_IOC_FSSETXATTR}) {
    filter.refuse(SCMP_SYS(ioctl), "inode flags", {ioctl_request(request)});
  }
  // Standard error may be the user's terminal: a worker must not type into it.
  for (const unsigned long request : {TIOCSTI, TIOCLINUX}) {
    filter.refuse(SCMP_SYS(ioctl), "terminal", {ioctl_request(request)});
  }
  // Powers no decoder needs, each a door into the kernel or out of the rules: keyrings hold the
  // session's secrets, and a new namespace could map the worker to root over its own files.
  for (const int call :
       {SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key), SCMP_SYS(unshare),
        SCMP_SYS(setns), SCMP_SYS(perf_event_open), SCMP_SYS(userfaultfd), SCMP_SYS(bpf)}) {
    filter.refuse(call, "kernel powers");
  }
  for (const std::uint64_t flag : NEW_NAMESPACES) {
    filter.refuse(SCMP_SYS(clone), "namespaces", {argument(0, SCMP_CMP_MASKED_EQ, flag, flag)});
  }
  // clone3 takes its flags in memory, which a filter cannot read; glibc falls back to clone when
  // it is missing.
  filter.refuse(SCMP_SYS(clone3), "namespaces", {}, ENOSYS);
  // Asking which personality is in force stays allowed; changing it could turn off address
  // randomization for what the worker runs.
  filter.refuse(SCMP_SYS(personality), "personality", {argument(0, SCMP_CMP_NE, 0xffffffffu)});
  // LeakSanitizer stops the world at exit by ptrace-attaching to this process's threads from a
  // helper it clones; a sanitized build keeps ptrace so that its leak check still runs, and
  // Landlock still keeps it to this process's own domain.
  if (!SANITIZED) filter.refuse(SCMP_SYS(ptrace), "ptrace");
  if (!run_programs) {
    for (const int call : {SCMP_SYS(execve), SCMP_SYS(execveat)}) filter.refuse(call, "exec");
  }
  filter.load();
}

}  // namespace

std::string confine_this_process(const SandboxRules& rules) {
  if (const char* off = std::getenv(NO_SANDBOX_VARIABLE);
      off != nullptr && std::string_view(off) == "1") {
    return std::string("turned off by ") + NO_SANDBOX_VARIABLE + "=1";
  }
  const int abi = landlock_abi();
  const bool seccomp = has_seccomp();
  if (abi == 0 && !seccomp) return "this kernel has neither Landlock nor seccomp";
  // Landlock confines only the thread that asks; the others would stay free.
  if (const std::size_t threads = thread_count(); threads > 1) {
    throw std::runtime_error("Cannot confine the worker: it already runs " +
                             std::to_string(threads) + " threads");
  }
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) throw confinement_error("no_new_privs", errno);
  if (abi > 0) confine_files(abi, rules);
  if (seccomp) install_filter(rules.run_programs);
  if (abi == 0) return "files and TCP unconfined: this kernel has no Landlock";
  if (!seccomp) {
    return abi >= 4 ? "programs and non-TCP sockets unconfined: this kernel has no seccomp"
                    : "programs and sockets unconfined: this kernel has no seccomp";
  }
  return {};
}

}  // namespace trelvo
