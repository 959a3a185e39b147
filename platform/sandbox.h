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
  // Folders read beside the system's own (libraries, fonts, configuration).
  std::vector<std::string> read_folders;
  // Folders whose files may be made, written, renamed and removed; read as well.
  std::vector<std::string> write_folders;
  // May start the system's programs (the .doc route runs LibreOffice), which stay inside the
  // same rules. Otherwise no program can be started at all.
  bool run_programs = false;
};

// Confines this process, and every process it starts, for the rest of its life. Must be called
// while the process has a single thread. Folders that do not exist are left out.
//
// Returns an empty text when the process is confined, else why it is not (the system lacks
// the means, or NO_SANDBOX_VARIABLE asks so); a confinement that is only partly in place names
// what is missing. Throws std::runtime_error when the means are there but the rules cannot be
// put in place: the process must then not go on.
std::string confine_this_process(const SandboxRules& rules);

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_SANDBOX_H_
