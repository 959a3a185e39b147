#include "platform/sandbox.h"

namespace trelvo {

std::string confine_this_process(const SandboxRules&) {
  return "workers are not confined on Windows yet";
}

}  // namespace trelvo
