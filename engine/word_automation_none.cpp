// Word automation where there is no COM: nothing can be started.
#include <memory>
#include <stdexcept>

#include "engine/word_automation.h"

namespace trelvo {
namespace {

class NoWordAutomation final : public WordAutomation {
 public:
  bool available() const override { return false; }

  void initialize_thread() override { throw unavailable(); }
  void release_thread() override {}
  std::unique_ptr<WordApplication> start_instance() override { throw unavailable(); }

 private:
  static std::runtime_error unavailable() {
    return std::runtime_error("Word automation is not available on this system");
  }
};

}  // namespace

WordAutomation& platform_word_automation() {
  static NoWordAutomation automation;
  return automation;
}

}  // namespace trelvo
