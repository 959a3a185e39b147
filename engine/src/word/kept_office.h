// One LibreOffice kept running for all the conversions of one document (its copy, the copy read
// back, the page counts), so that each costs what converting costs and not a start of
// LibreOffice as well.
//
// The office runs with the instance's profile, holding open a small text file of ours:
// LibreOffice ends by itself once its last document closes, and a `soffice --convert-to` given
// the same profile hands its conversion to the running office and waits for it to finish. The
// office's process group is killed when this owner goes, and should this process die. Each
// document gets an office of its own, so that one a document took over never sees the next.
#ifndef TRELVO_ENGINE_WORD_KEPT_OFFICE_H_
#define TRELVO_ENGINE_WORD_KEPT_OFFICE_H_

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/unique_fd_posix.h"

namespace trelvo {

class SpawnedProcess;

class KeptOffice {
 public:
  // `profile` holds the user profile, `folder` gets the file the office holds open, `temp` its
  // temporary files; all three exist.
  KeptOffice(std::string program, std::string profile_url, std::filesystem::path folder,
             std::filesystem::path temp);
  KeptOffice(const KeptOffice&) = delete;
  KeptOffice& operator=(const KeptOffice&) = delete;
  ~KeptOffice();

  // True when the office runs, started first where it does not; false when it cannot be started
  // within `limit`, and a conversion then starts a LibreOffice of its own with the profile.
  bool ensure_running(std::chrono::milliseconds limit);
  // Whether the office still runs.
  bool running() const;
  // Ends the office, hung or not; ensure_running() starts another.
  void end();

 private:
  bool start(std::chrono::milliseconds limit);

  std::string program_;
  std::string profile_url_;
  std::filesystem::path folder_;
  std::filesystem::path temp_;
  std::unique_ptr<SpawnedProcess> office_;
  std::unique_ptr<SpawnedProcess> watcher_;
  UniqueFd lifeline_;
  // Set once a start has failed: the document's conversions then run as they would without.
  bool failed_ = false;
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_WORD_KEPT_OFFICE_H_
