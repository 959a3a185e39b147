#include "platform/sandbox.h"

namespace trelvo {

// Not yet: a low-integrity token cannot write the user's folders, so the copies' folders would
// first need a low mandatory label (or an AppContainer's access), which changes the user's own
// folders and cannot be tried here. Until then the batch is told, and says so.
std::string confine_this_process(const SandboxRules&) {
  return "workers are not confined on Windows yet";
}

}  // namespace trelvo
