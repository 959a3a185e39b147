// Word automation where there is no COM: LibreOffice's converter, available when its program is
// found.
#include "word/libreoffice_automation.h"
#include "word/word_automation.h"

namespace trelvo {

WordAutomation& platform_word_automation() {
  // Looked for once per process: a batch sees the same program from its first file to its last.
  static LibreOfficeAutomation automation(find_libreoffice());
  return automation;
}

}  // namespace trelvo
