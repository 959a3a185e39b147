// The powers half of a worker's confinement: a worker started by root keeps none of root's.
// Used by sandbox_linux.cpp alone.
#ifndef TRELVO_PLATFORM_SANDBOX_POWERS_LINUX_H_
#define TRELVO_PLATFORM_SANDBOX_POWERS_LINUX_H_

#include <string>
#include <vector>

namespace trelvo {

// Run as root (with the means to change user), this process becomes the user nobody (its uid and
// gid as the system names them, else 65534), with no supplementary group, after handing
// `own_folders` (the worker's scratch folders, made by its root parent, its owner's alone) to that
// user. In every case every capability goes, the bounding set's too where it can be emptied, and
// the securebits that would let root regain powers (on becoming root again or running a set-user-ID
// program, as root or through ambient capabilities) are set and locked; no_new_privs is set, and
// the parent-death signal kept. Does nothing twice. Must be called while the process has a single
// thread.
//
// Returns an empty text, or, when root lacks the capabilities to change user (some containers),
// that the process stays root, though without capabilities. Throws std::runtime_error when a
// step fails: the process must then not go on.
std::string drop_powers(const std::vector<std::string>& own_folders);

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_SANDBOX_POWERS_LINUX_H_
