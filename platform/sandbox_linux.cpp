#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/sandbox.h"
#include "platform/sandbox_filter_linux.h"
#include "platform/sandbox_powers_linux.h"
#include "platform/sanitizer_build.h"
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

// The rights that Debian 12's header has no name for, by the ABI that brought them.
constexpr std::uint64_t FS_TRUNCATE = 1ull << 14;      // ABI 3
constexpr std::uint64_t FS_IOCTL_DEV = 1ull << 15;     // ABI 5
constexpr std::uint64_t FS_RESOLVE_UNIX = 1ull << 16;  // ABI 9: connect() to a socket's path
constexpr std::uint64_t NET_BIND_TCP = 1ull << 0;      // ABI 4
constexpr std::uint64_t NET_CONNECT_TCP = 1ull << 1;
constexpr std::uint64_t NET_BIND_UDP = 1ull << 2;  // ABI 10
constexpr std::uint64_t NET_CONNECT_SEND_UDP = 1ull << 3;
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

// Libraries, fonts and configuration; /sys for what the libraries learn of the machine.
constexpr const char* SYSTEM_FOLDERS[] = {"/usr",
                                          "/lib",
                                          "/lib32",
                                          "/lib64",
                                          "/libx32",
                                          "/bin",
                                          "/sbin",
                                          "/etc",
                                          "/opt",
                                          "/sys",
                                          "/var/cache/fontconfig"};
// Of /proc, the process's own entries and the machine's: Landlock keeps only ptrace's attaching
// inside the domain, and another process's environment (the batch's, the session's) stays
// readable through /proc/PID/environ to a process of the same user. /proc/self is resolved
// once, to this process's own folder, which its threads share.
constexpr const char* PROC_ENTRIES[] = {"/proc/self",   "/proc/meminfo",     "/proc/cpuinfo",
                                        "/proc/stat",   "/proc/filesystems", "/proc/sys",
                                        "/proc/uptime", "/proc/loadavg",     "/proc/version"};
// Relative to the home folder: the user's own fonts and their configuration.
constexpr const char* USER_FONT_FOLDERS[] = {".fonts", ".local/share/fonts", ".config/fontconfig",
                                             ".cache/fontconfig"};
// LibreOffice's shared extensions, which Debian links to from /usr.
constexpr const char* PROGRAM_FOLDERS[] = {"/var/lib/libreoffice", "/var/spool/libreoffice"};
constexpr const char* READ_DEVICES[] = {"/dev/zero", "/dev/random", "/dev/urandom"};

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
  // Every right the ABI knows is handled: what no rule grants is refused.
  explicit Ruleset(int abi) {
    attributes_.handled_access_fs =
        ((1ull << 13) - 1) | (abi >= 2 ? LANDLOCK_ACCESS_FS_REFER : 0) |
        (abi >= 3 ? FS_TRUNCATE : 0) | (abi >= 5 ? FS_IOCTL_DEV : 0) |
        // No rule grants it: a socket can be reached by its path only when this domain made it,
        // as LibreOffice's own pipe is, never the session bus or a key agent.
        (abi >= 9 ? FS_RESOLVE_UNIX : 0);
    // No port is allowed: a TCP or UDP socket can neither connect nor bind nor send.
    if (abi >= 4) attributes_.handled_access_net = NET_BIND_TCP | NET_CONNECT_TCP;
    if (abi >= 10) attributes_.handled_access_net |= NET_BIND_UDP | NET_CONNECT_SEND_UDP;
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
  // The programs LibreOffice starts read their own entries, under pids unknown here.
  if (rules.run_programs) {
    ruleset.allow("/proc", READ);
  } else {
    for (const char* entry : PROC_ENTRIES) ruleset.allow(entry, READ);
  }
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
  if (SANITIZER_BUILD) {
    if (const std::string file = leak_suppressions_file(); !file.empty()) ruleset.allow(file, READ);
  }
  for (const std::string& folder : rules.write_folders) ruleset.allow(folder, WRITE);
  ruleset.restrict_self();
}

bool turned_off() {
  const char* off = std::getenv(NO_SANDBOX_VARIABLE);
  return off != nullptr && std::string_view(off) == "1";
}

// Landlock confines only the thread that asks, and a change of user or capabilities only the
// thread that makes it: the others would stay free.
void check_single_thread() {
  if (const std::size_t threads = thread_count(); threads > 1) {
    throw std::runtime_error("Cannot confine the worker: it already runs " +
                             std::to_string(threads) + " threads");
  }
}

}  // namespace

void give_up_powers(const SandboxRules& rules) {
  if (turned_off()) return;
  check_single_thread();
  drop_powers(rules.write_folders);
}

std::string confine_this_process(const SandboxRules& rules) {
  if (turned_off()) return std::string("turned off by ") + NO_SANDBOX_VARIABLE + "=1";
  check_single_thread();
  // Sets no_new_privs too.
  const std::string still_root = drop_powers(rules.write_folders);
  const auto with_powers = [&still_root](std::string what) {
    if (still_root.empty()) return what;
    return what.empty() ? still_root : what + "; " + still_root;
  };
  const int offered = landlock_abi();
  const int abi = rules.landlock_abi > 0 ? std::min(offered, rules.landlock_abi) : offered;
  const bool seccomp = has_seccomp();
  if (abi == 0 && !seccomp) return with_powers("this kernel has neither Landlock nor seccomp");
  if (abi > 0) confine_files(abi, rules);
  if (seccomp) install_syscall_filter(rules.run_programs);
  if (abi == 0) return with_powers("files and TCP unconfined: this kernel has no Landlock");
  if (!seccomp) {
    return with_powers(abi >= 4
                           ? "programs and non-TCP sockets unconfined: this kernel has no seccomp"
                           : "programs and sockets unconfined: this kernel has no seccomp");
  }
  return with_powers({});
}

}  // namespace trelvo
