#include "word/kept_office.h"

#include <system_error>
#include <thread>
#include <utility>

#include "platform/file_io.h"
#include "platform/process_posix.h"

namespace trelvo {
namespace {

namespace fs = std::filesystem;

// The file the office holds open. LibreOffice writes a lock file beside a document once it has
// loaded it, which is when the office takes conversions.
constexpr char KEPT_FILE[] = "kept.txt";
constexpr char KEPT_FILE_LOCK[] = ".~lock.kept.txt#";
constexpr auto LOOK_INTERVAL = std::chrono::milliseconds(20);

}  // namespace

KeptOffice::KeptOffice(std::string program, std::string profile_url, fs::path folder, fs::path temp)
    : program_(std::move(program)),
      profile_url_(std::move(profile_url)),
      folder_(std::move(folder)),
      temp_(std::move(temp)) {}

KeptOffice::~KeptOffice() { end(); }

bool KeptOffice::running() const { return office_ && !office_->ended(); }

void KeptOffice::end() {
  // The watcher is in the office's group and goes with it.
  if (office_) office_->end_and_reap();
  if (watcher_) watcher_->end_and_reap();
  office_.reset();
  watcher_.reset();
  lifeline_.reset();
  std::error_code ec;
  fs::remove(folder_ / KEPT_FILE_LOCK, ec);
}

bool KeptOffice::ensure_running(std::chrono::milliseconds limit) {
  if (running()) return true;
  end();
  if (failed_) return false;
  if (start(limit)) return true;
  end();
  failed_ = true;
  return false;
}

bool KeptOffice::start(std::chrono::milliseconds limit) {
  try {
    write_file(utf8_of(folder_ / KEPT_FILE), "\n");
    SpawnRequest request;
    request.argv = {program_,          "-env:UserInstallation=" + profile_url_,
                    "--headless",      "--invisible",
                    "--nologo",        "--norestore",
                    "--infilter=Text", utf8_of(folder_ / KEPT_FILE)};
    request.environment = {"TMPDIR=" + utf8_of(temp_)};
    request.default_signals = true;
    office_ = std::make_unique<SpawnedProcess>(request);
    // Should this process die, the watcher reads the end of its lifeline and kills the office's
    // whole group, so that no office is left running unowned.
    Pipe lifeline = make_pipe();
    SpawnRequest watch;
    watch.argv = {"/bin/sh", "-c", "read -r line; kill -KILL 0"};
    watch.input = ChildStream::descriptor(lifeline.read_end.get());
    watch.group = office_->pid();
    watch.default_signals = true;
    watcher_ = std::make_unique<SpawnedProcess>(watch);
    lifeline_ = std::move(lifeline.write_end);
  } catch (const std::exception&) {
    return false;
  }
  std::error_code ec;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (office_->ended()) return false;
    if (fs::exists(folder_ / KEPT_FILE_LOCK, ec)) return true;
    std::this_thread::sleep_for(LOOK_INTERVAL);
  }
  return false;
}

}  // namespace trelvo
