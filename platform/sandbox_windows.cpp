#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00  // SetProcessMitigationPolicy's policies: Windows 10
#endif
#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/sandbox.h"

namespace trelvo {
namespace {

// A policy the process sets on itself once and can never lift, nor can what it loads.
template <typename Policy>
void set_policy(PROCESS_MITIGATION_POLICY which, Policy policy, const char* what) {
  if (!SetProcessMitigationPolicy(which, &policy, sizeof policy)) {
    throw std::runtime_error(std::string("Cannot confine the worker: ") + what + ": error " +
                             std::to_string(GetLastError()));
  }
}

}  // namespace

// Files and network stay open: a low-integrity token cannot write the user's folders, so the
// copies' folders would first need a low mandatory label (or an AppContainer's access), which
// changes the user's own folders and cannot be tried here. The batch is told, and says so.
std::string confine_this_process(const SandboxRules& rules) {
  if (const char* off = std::getenv(NO_SANDBOX_VARIABLE);
      off != nullptr && std::string_view(off) == "1") {
    return std::string("turned off by ") + NO_SANDBOX_VARIABLE + "=1";
  }
  PROCESS_MITIGATION_EXTENSION_POINT_DISABLE_POLICY extensions{};
  extensions.DisableExtensionPoints = 1;  // no DLLs injected through AppInit and hooks
  set_policy(ProcessExtensionPointDisablePolicy, extensions, "extension points");
  if (!rules.run_programs) {
    PROCESS_MITIGATION_CHILD_PROCESS_POLICY children{};
    children.NoChildProcessCreation = 1;
    set_policy(ProcessChildProcessPolicy, children, "child processes");
  }
  return "on Windows only the start of programs is confined, not files nor network";
}

// A worker runs with its parent's token; what a lower one would keep from the copies' folders is
// said above.
void give_up_powers(const SandboxRules&) {}

}  // namespace trelvo
