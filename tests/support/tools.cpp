/*
 * Runs other programs through the shell and collects what they print. Both forms of command_output
 * read the pipe to its end before closing it, since closing yields the exit status; one reports a
 * failure through `status`, the other by throwing. libreoffice_convert adds a lock between
 * processes, a time limit and repeated tries.
 */
#include "tests/support/tools.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/file_io.h"

namespace trelvo::testing {

std::string process_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // The end of the file and a read error both stop here, and the bytes read so far are returned.
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::string shell_quoted(const std::string& word) {
  std::string out = "'";
  // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
  // opens them again: it's becomes 'it'\''s'.
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string command_output(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int raw = ::pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

std::string command_output(const std::string& command) {
  std::unique_ptr<std::FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string output;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0) output.append(chunk, n);
  // release() takes the pipe from the pointer, so that it is closed once and its status can be
  // looked at; the pointer closes it when reading throws.
  if (pclose(pipe.release()) != 0) throw std::runtime_error("failed: " + command);
  return output;
}

bool have_program(std::string_view name) {
  const std::string command = "command -v " + shell_quoted(std::string(name)) + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::string_view(ci) != "0";
}

std::string libreoffice_convert(const std::string& folder, const std::string& file,
                                const std::string& format) {
  const std::string log = folder + "/libreoffice.log";
  // One conversion at a time across the suite's processes: several offices starting at once on
  // a loaded machine are what ends well having made nothing.
  const std::string command =
      "flock -w 900 /tmp/trelvo-tests-libreoffice.lock "
      "timeout 180 soffice -env:UserInstallation=file://" +
      folder + "/profile --headless --norestore --convert-to " + format + " --outdir " +
      shell_quoted(folder) + " " + shell_quoted(file) + " >" + shell_quoted(log) + " 2>&1";
  // The converter names its output after the input's stem: report.docx converted to pdf gives
  // report.pdf in `folder`.
  const std::string made = folder + "/" + utf8_of(fs_path(file).stem()) + "." + format;
  for (int attempt = 1;; ++attempt) {
    const int status = std::system(command.c_str());
    // Exit status 0 is not enough, as a conversion can end well without making the file.
    if (status == 0 && file_exists(made)) return made;
    if (attempt == 3) {
      std::string said;
      if (std::FILE* f = std::fopen(log.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
          said.append(buffer, n);
        std::fclose(f);
      }
      throw std::runtime_error("LibreOffice did not convert " + file + " to " + format +
                               " in three tries (status " + std::to_string(status) + "): " + said);
    }
    // Waits 2 seconds after the first try and 4 after the second; the third one throws above.
    std::this_thread::sleep_for(std::chrono::seconds(2 * attempt));
  }
}

}  // namespace trelvo::testing
