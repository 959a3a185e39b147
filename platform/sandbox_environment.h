// What of this process's environment a confined worker inherits: an allow-list, so that nothing
// the user's session sets (LD_PRELOAD, a bus or agent address, a token) reaches a process that
// a file may take over.
#ifndef TRELVO_PLATFORM_SANDBOX_ENVIRONMENT_H_
#define TRELVO_PLATFORM_SANDBOX_ENVIRONMENT_H_

#include <string>
#include <string_view>
#include <vector>

namespace trelvo {

// True for the variables a worker inherits: the locale (LANG, LANGUAGE, LC_*), PATH, TMPDIR,
// fontconfig's (FONTCONFIG_*), HOME (where fontconfig finds the user's own fonts; LibreOffice
// is given a profile folder of its own), the switch that turns the sandbox off, and in
// sanitizer builds the sanitizers' options.
bool reaches_worker(std::string_view name);

// This process's variables that reach a worker, with the "NAME=value" entries of `changes` in
// place of (or beside) them.
std::vector<std::string> worker_environment(const std::vector<std::string>& changes);

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_SANDBOX_ENVIRONMENT_H_
