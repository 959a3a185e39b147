// The confinement a worker puts itself in before it reads anything it was asked to: what it may
// read, write and run, and no network. Linux (Landlock and a seccomp filter) and Windows
// (process mitigation policies, which so far confine only the start of programs) each have their
// own file.
#ifndef TRELVO_PLATFORM_SANDBOX_H_
#define TRELVO_PLATFORM_SANDBOX_H_

#include <string>
#include <vector>

namespace trelvo {

// The environment variable that, set to "1", leaves workers unconfined (for debugging).
inline constexpr char NO_SANDBOX_VARIABLE[] = "TRELVO_NO_SANDBOX";

struct SandboxRules {
  // Folders whose files may be made, written, renamed and removed; read as well. Beside them
  // only the system's own folders are read (libraries, fonts, configuration).
  std::vector<std::string> write_folders;
  // May start the system's programs (the .doc route runs LibreOffice), which stay inside the
  // same rules. Otherwise no program can be started at all.
  bool run_programs = false;
  // The newest Landlock ABI asked for, 0 for the newest the kernel offers; lower only narrows
  // what the confinement covers (see below), for a test of an older kernel's guarantees.
  int landlock_abi = 0;
};

// What holds, Landlock's ABI by ABI; the seccomp filter is the same on every kernel that has
// seccomp (the allow-list: no socket outside the .doc route's local ones, no program started
// outside it, no ioctl but a few harmless requests, no permissions, owners, dates or
// attributes changed, even through a descriptor, no truncation by path, no namespaces,
// keyrings, ptrace, perf events, userfaultfd, bpf or io_uring).
//
// - ABI 1 (Linux 5.13): files are read, written, made, removed and run only inside the rules'
//   folders; a file can never be linked or renamed into another folder (EXDEV).
// - ABI 2 (5.19, Debian 12's own kernel): a file may also be renamed between the write
//   folders.
// - ABI 3 (6.2): truncating a file is a write like any other; below it the filter still
//   refuses truncate() by path, while ftruncate() reaches only files opened for writing.
// - ABI 4 (6.7): a TCP socket, however it reached the process, neither binds nor connects.
// - ABI 5 (6.10): no ioctl on a device file, whatever the filter lets through.
// - ABI 6 (6.12): no connection to an abstract local socket made outside the worker, and no
//   signal to a process outside it. Below it, the .doc route's programs may reach an abstract
//   socket of the session (an X server's, for one), and any worker may signal the user's other
//   processes.
// - ABI 9: no connection to a local socket by its path unless the worker made it. Below it,
//   the .doc route's programs may reach the session bus or a key agent by their paths; the
//   other routes open no socket at all.
// - ABI 10: a UDP socket neither binds nor sends, however it reached the process.
//
// What no ABI covers and the filter does not either: for the .doc route, whose programs need
// /proc whole, the entries of other processes that need no ptrace check (their command lines);
// their environments stay behind Landlock's ptrace rule, which a worker without root's powers
// does not pass. The other routes see only their own entries of /proc.
//
// On every kernel, a process started by root keeps none of root's powers: it becomes the user
// nobody without supplementary groups, holds no capability (the bounding and ambient sets
// included), and the securebits that would give them back to a root user are set and locked.
// The write folders are handed to that user first. What it reads and writes then needs the
// access of nobody, or a descriptor its parent opened. Root without the capabilities to change
// user (in some containers) stays root, without capabilities, and says so.

// Confines this process, and every process it starts, for the rest of its life. Must be called
// while the process has a single thread. Folders that do not exist are left out.
//
// Returns an empty text when the process is confined, else why it is not (the system lacks
// the means, or NO_SANDBOX_VARIABLE asks so); a confinement that is only partly in place names
// what is missing. Throws std::runtime_error when the means are there but the rules cannot be
// put in place: the process must then not go on.
std::string confine_this_process(const SandboxRules& rules);

// Gives up root's powers (see above) as confine_this_process does first, for a process that
// starts a program before it confines itself, so that the program never holds them: the .doc
// worker's bubblewrap. Nothing when NO_SANDBOX_VARIABLE asks so; what cannot be given up,
// confine_this_process names. Throws std::runtime_error when a step fails: the process must then
// not go on.
void give_up_powers(const SandboxRules& rules);

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_SANDBOX_H_
