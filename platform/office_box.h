// A box of bubblewrap's around a process that runs a big program of someone else's on untrusted
// files (LibreOffice): its own user, mount, network, IPC, PID and host-name namespaces, a session
// of its own, a short list of environment variables, the system's folders read-only, a private
// /tmp and home folder (with the user's own fonts, read-only), and of the user's files otherwise
// only the folders it is given. No /run, so no
// session bus, key agent or the window's hand-over socket; no network but its own empty one.
//
// Landlock forbids mounting and the workers' seccomp filter refuses new namespaces, so a box
// cannot be made from inside a confined worker. The .doc worker therefore starts unconfined,
// replaces itself with bubblewrap running the same program in the box before it reads anything,
// and only then confines itself, inside the box, as every worker does.
#ifndef TRELVO_PLATFORM_OFFICE_BOX_H_
#define TRELVO_PLATFORM_OFFICE_BOX_H_

#include <string>
#include <utility>
#include <vector>

#include "platform/unique_fd_posix.h"

namespace trelvo {

// A file the box shows read-only, opened while this process could still read it: a worker of
// root's gives up its powers before it makes its box, and as nobody it may no longer reach its own
// program where that lies in a folder closed to other users. Such a file is copied into the box.
struct HeldFile {
  UniqueFd fd;
  std::string path;
};

struct OfficeBoxFolders {
  // Seen in the box at the same paths, writable.
  std::vector<std::string> write_folders;
  // Copied into the box from their descriptors where this process cannot reach them by name.
  const std::vector<HeldFile>* held = nullptr;
};

// This program and the files of `environment` that the program in the box reads (a sanitizer
// build's leak suppressions), held open for the box; what cannot be opened is left out.
std::vector<HeldFile> hold_files_for_office_box(const std::vector<std::string>& environment);

// The command that runs `command` (command[0] is the program's absolute path, whose folder is
// seen in the box read-only) inside a box with `folders`, under the bubblewrap at `bwrap`. The
// box gets the allowed variables of `environment` ("NAME=value" entries), a HOME of its own, and
// this process's working folder as its own.
std::vector<std::string> office_box_command(const std::string& bwrap,
                                            const OfficeBoxFolders& folders,
                                            const std::vector<std::string>& command,
                                            const std::vector<std::string>& environment);

// The first bubblewrap program in the folders of PATH; empty when there is none.
std::string find_bubblewrap();

// Empty when a box can be made on this system; else why not, in one line.
std::string office_box_unavailable(const std::string& bwrap);

// Replaces this process, started as `argv`, by the same program in a box with `folders` and the
// arguments `extra` added. Returns only when that cannot be done, with why not in one line.
// This process's environment is the box's.
std::string run_this_program_in_office_box(int argc, char** argv, const OfficeBoxFolders& folders,
                                           const std::vector<std::string>& extra);

// This process's environment as "NAME=value" entries.
std::vector<std::string> this_environment();

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_OFFICE_BOX_H_
