#include "platform/sandbox_powers_linux.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/unique_fd_posix.h"

namespace trelvo {
namespace {

// Debian's, and the kernel's own overflow user: the user that owns nothing.
constexpr uid_t FALLBACK_USER = 65534;

// Set and locked: becoming root again or running a set-user-ID program as root gives no
// capability, a change of user keeps none that a later program could use, and no capability is
// raised into the ambient set.
constexpr unsigned long LOCKED_SECUREBITS =
    SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP | SECBIT_NO_SETUID_FIXUP_LOCKED |
    SECBIT_KEEP_CAPS_LOCKED | SECBIT_NO_CAP_AMBIENT_RAISE | SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED;

struct User {
  uid_t uid;
  gid_t gid;
};

std::runtime_error powers_error(const std::string& what, int error) {
  return std::runtime_error("Cannot give up the worker's powers: " + what + ": " +
                            std::strerror(error));
}

User nobody() {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwnam_r("nobody", &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_uid != 0 && found->pw_gid != 0) {
    return {found->pw_uid, found->pw_gid};
  }
  return {FALLBACK_USER, FALLBACK_USER};
}

bool is_root() {
  uid_t real = 0, effective = 0, saved = 0;
  if (::getresuid(&real, &effective, &saved) != 0) throw powers_error("getresuid", errno);
  return real == 0 || effective == 0 || saved == 0;
}

struct Capabilities {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

bool holds(int capability) {
  Capabilities held;
  if (::syscall(SYS_capget, &held.header, held.data) != 0) throw powers_error("capget", errno);
  return (held.data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

// The folder becomes the user's, still its owner's alone; one that root did not make is left as
// it is.
void hand_over(const std::string& folder, const User& user) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return;
    throw powers_error("'" + folder + "'", errno);
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) throw powers_error("'" + folder + "'", errno);
  if (status.st_uid != 0) return;
  if (::fchown(fd.get(), user.uid, user.gid) != 0 || ::fchmod(fd.get(), S_IRWXU) != 0) {
    throw powers_error("'" + folder + "'", errno);
  }
}

}  // namespace

std::string drop_powers(const std::vector<std::string>& own_folders) {
  const bool root = is_root();
  // Root in a container without these capabilities owns root's files still, and says so.
  const bool switches = root && holds(CAP_SETUID) && holds(CAP_SETGID);
  const User user = nobody();
  // A change of user clears the signal that ends this process with its parent.
  int death_signal = 0;
  if (::prctl(PR_GET_PDEATHSIG, &death_signal, 0, 0, 0) != 0) death_signal = 0;
  const pid_t parent = ::getppid();
  if (switches) {
    for (const std::string& folder : own_folders) hand_over(folder, user);
    if (::setgroups(0, nullptr) != 0) throw powers_error("supplementary groups", errno);
    if (::setresgid(user.gid, user.gid, user.gid) != 0) throw powers_error("group", errno);
  }
  // Without CAP_SETPCAP neither can change, and no_new_privs keeps a program from gaining what
  // the bounding set still names.
  if (holds(CAP_SETPCAP)) {
    for (int capability = 0; ::prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability) {
      if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) {
        throw powers_error("bounding set", errno);
      }
    }
    if (::prctl(PR_SET_SECUREBITS, LOCKED_SECUREBITS, 0, 0, 0) != 0) {
      throw powers_error("securebits", errno);
    }
  }
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
    throw powers_error("ambient capabilities", errno);
  }
  if (switches && ::setresuid(user.uid, user.uid, user.uid) != 0) {
    throw powers_error("user", errno);
  }
  Capabilities none;
  if (::syscall(SYS_capset, &none.header, none.data) != 0) throw powers_error("capset", errno);
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) throw powers_error("no_new_privs", errno);
  if (switches && is_root()) {
    throw std::runtime_error("Cannot give up the worker's powers: it is root still");
  }
  if (death_signal != 0) {
    if (::prctl(PR_SET_PDEATHSIG, death_signal, 0, 0, 0) != 0) {
      throw powers_error("parent-death signal", errno);
    }
    // The parent went while the signal was cleared.
    if (::getppid() != parent) ::raise(death_signal);
  }
  if (root && !switches) {
    return "the worker runs as root, without capabilities: this system lets it not change user";
  }
  return {};
}

}  // namespace trelvo
