// Word automation played by LibreOffice's headless converter, for systems without Word.
//
// An instance is a work folder and one LibreOffice kept running in it (see kept_office.h): each
// save runs one `soffice --convert-to` on the open document, which hands the conversion to that
// office, or converts by itself where the office cannot be started. Both use a user profile of
// the instance's own inside that folder, so that they never meet a LibreOffice the user has open
// nor another document's; its settings keep LibreOffice off the network. Opening reads only the
// file's header, which names the import filter and tells a document under a password; LibreOffice
// itself opens the file when it is saved. Quitting ends the office and removes the work folder, and
// so does dropping an instance that was never told to quit.
#ifndef TRELVO_ENGINE_LIBREOFFICE_AUTOMATION_H_
#define TRELVO_ENGINE_LIBREOFFICE_AUTOMATION_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "word/word_automation.h"

namespace trelvo {

// The first executable `soffice` or `libreoffice` in the folders of `search_path` (separated by
// ':', as in PATH), else the first executable file among `install_locations`.
std::optional<std::string> find_libreoffice(std::string_view search_path,
                                            const std::vector<std::string>& install_locations);
// The same with this process's PATH and the folders LibreOffice usually installs into.
std::optional<std::string> find_libreoffice();

// How long one conversion may take before it counts as hung: `base`, plus `per_mib` for each
// started MiB of the document it converts.
struct ConversionBound {
  std::chrono::milliseconds base;
  std::chrono::milliseconds per_mib;
};
ConversionBound default_conversion_bound();

class LibreOfficeAutomation final : public WordAutomation {
 public:
  // Unavailable when `program` is empty.
  explicit LibreOfficeAutomation(std::optional<std::string> program,
                                 ConversionBound bound = default_conversion_bound());

  WordProgram program() const override { return WordProgram::kLibreOffice; }
  bool available() const override { return program_.has_value(); }
  // Nothing to prepare: the converter runs in processes of its own.
  void initialize_thread() override {}
  void release_thread() override {}
  std::unique_ptr<WordApplication> start_instance(const std::string& work_folder) override;

 private:
  std::optional<std::string> program_;
  ConversionBound bound_;
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_LIBREOFFICE_AUTOMATION_H_
