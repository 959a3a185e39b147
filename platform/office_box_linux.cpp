#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/child_process.h"
#include "platform/office_box.h"

extern char** environ;

namespace trelvo {
namespace {

namespace fs = std::filesystem;

// Read-only in the box where they exist: programs, libraries, fonts and configuration, and the
// shared extensions that Debian's LibreOffice links to from /usr. A folder that is a link on this
// system (/bin on a merged /usr) is the same link in the box.
constexpr const char* SYSTEM_FOLDERS[] = {
    "/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc", "/opt",
    "/var/lib/libreoffice", "/var/spool/libreoffice", "/var/cache/fontconfig",
    // What the libraries learn of the processors; nothing else of /sys.
    "/sys/devices/system/cpu", "/sys/devices/system/node"};

// The box's own home folder, empty at its start but for the user's own fonts and their
// configuration (relative to both home folders), read-only, so that documents are laid out as
// the user's LibreOffice lays them out.
constexpr char BOX_HOME[] = "/home/office";
constexpr const char* USER_FONT_FOLDERS[] = {".fonts", ".local/share/fonts", ".config/fontconfig",
                                             ".cache/fontconfig"};

// Passed into the box when set: locale, search path, temporary folders, the worker's thread and
// memory settings, fontconfig's own, and the sanitizers' options in their builds.
constexpr std::string_view ALLOWED_VARIABLES[] = {"PATH",
                                                  "LANG",
                                                  "LANGUAGE",
                                                  "TZ",
                                                  "TMPDIR",
                                                  "TMP",
                                                  "TEMP",
                                                  "TEMPDIR",
                                                  "MALLOC_ARENA_MAX",
                                                  "OMP_NUM_THREADS",
                                                  "OMP_WAIT_POLICY",
                                                  "VIPS_CONCURRENCY",
                                                  "FONTCONFIG_FILE",
                                                  "FONTCONFIG_PATH",
                                                  "ASAN_OPTIONS",
                                                  "LSAN_OPTIONS",
                                                  "UBSAN_OPTIONS",
                                                  "TSAN_OPTIONS"};
constexpr std::string_view ALLOWED_PREFIX = "LC_";

bool allowed(std::string_view name) {
  return name.starts_with(ALLOWED_PREFIX) ||
         std::find(std::begin(ALLOWED_VARIABLES), std::end(ALLOWED_VARIABLES), name) !=
             std::end(ALLOWED_VARIABLES);
}

bool is_inside(const std::string& path, const std::string& folder) {
  return path == folder || folder == "/" ||
         (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// The namespaces, the session and the environment: everything but the folders.
std::vector<std::string> box_frame(const std::string& bwrap,
                                   const std::vector<std::string>& environment) {
  std::vector<std::string> command = {bwrap,
                                      "--unshare-user",
                                      "--unshare-ipc",
                                      "--unshare-pid",
                                      "--unshare-net",
                                      "--unshare-uts",
                                      "--unshare-cgroup-try",
                                      "--new-session",
                                      "--die-with-parent",
                                      "--clearenv"};
  for (const std::string& entry : environment) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos || !allowed(std::string_view(entry).substr(0, equals))) {
      continue;
    }
    command.insert(command.end(), {"--setenv", entry.substr(0, equals), entry.substr(equals + 1)});
  }
  command.insert(command.end(), {"--setenv", "HOME", BOX_HOME});
  for (const char* folder : SYSTEM_FOLDERS) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (ec || !fs::exists(status)) continue;
    if (fs::is_symlink(status)) {
      command.insert(command.end(), {"--symlink", fs::read_symlink(folder, ec).string(), folder});
    } else {
      command.insert(command.end(), {"--ro-bind", folder, folder});
    }
  }
  command.insert(command.end(),
                 {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp", "--tmpfs", BOX_HOME});
  for (const std::string& entry : environment) {
    if (!entry.starts_with("HOME=/")) continue;
    const std::string home = entry.substr(5);
    // bubblewrap gives up on a folder it may not read, as root's are to the user nobody that a
    // worker of root's runs as.
    for (const char* folder : USER_FONT_FOLDERS) {
      const std::string fonts = home + "/" + folder;
      if (::access(fonts.c_str(), R_OK | X_OK) != 0) continue;
      command.insert(command.end(), {"--ro-bind", fonts, std::string(BOX_HOME) + "/" + folder});
    }
  }
  return command;
}

// The file that `suppressions=` names in LeakSanitizer's options, which it reads at exit.
std::string leak_suppressions_file(const std::vector<std::string>& environment) {
  constexpr std::string_view VARIABLE = "LSAN_OPTIONS=";
  constexpr std::string_view KEY = "suppressions=";
  for (const std::string& entry : environment) {
    if (!entry.starts_with(VARIABLE)) continue;
    const std::string_view options = std::string_view(entry).substr(VARIABLE.size());
    for (std::size_t start = 0; start < options.size();) {
      const std::size_t end = std::min(options.find(':', start), options.size());
      if (const std::string_view pair = options.substr(start, end - start); pair.starts_with(KEY)) {
        return std::string(pair.substr(KEY.size()));
      }
      start = end + 1;
    }
  }
  return {};
}

std::string last_line(const std::string& output) {
  std::string text = output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const std::size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

}  // namespace

std::vector<std::string> office_box_command(const std::string& bwrap,
                                            const OfficeBoxFolders& folders,
                                            const std::vector<std::string>& command,
                                            const std::vector<std::string>& environment) {
  std::vector<std::string> boxed = box_frame(bwrap, environment);
  const auto bind = [&boxed](const char* how, const std::string& path) {
    boxed.insert(boxed.end(), {how, path, path});
  };
  // A file this process can no longer reach by name is copied into the box from its descriptor.
  const auto held_copy = [&](const std::string& file, const std::string& reach) {
    if (folders.held == nullptr || ::access(reach.c_str(), X_OK) == 0) return false;
    for (const HeldFile& held : *folders.held) {
      if (held.path == file) {
        boxed.insert(boxed.end(),
                     {"--perms", "0555", "--file", std::to_string(held.fd.get()), file});
        return true;
      }
    }
    return false;
  };
  if (!command.empty()) {
    const std::string program_folder = fs::path(command[0]).parent_path().string();
    if (!is_inside(program_folder, "/usr") && !held_copy(command[0], program_folder)) {
      bind("--ro-bind", program_folder);
    }
  }
  if (const std::string file = leak_suppressions_file(environment); !file.empty()) {
    if (!held_copy(file, fs::path(file).parent_path().string())) bind("--ro-bind-try", file);
  }
  // The shorter paths first, so that a folder bound inside another is not hidden by it.
  std::vector<std::string> binds = folders.write_folders;
  std::stable_sort(binds.begin(), binds.end(),
                   [](const auto& a, const auto& b) { return a.size() < b.size(); });
  for (const std::string& folder : binds) bind("--bind", folder);
  // Relative paths mean in the box what they mean here; where the working folder is none of the
  // bound ones, it is an empty folder of the box's, through which ".." still leads to them.
  std::error_code ec;
  const std::string working = fs::current_path(ec).string();
  if (!ec && !working.empty()) {
    boxed.insert(boxed.end(), {"--dir", working, "--chdir", working});
  }
  boxed.push_back("--");
  boxed.insert(boxed.end(), command.begin(), command.end());
  return boxed;
}

std::vector<std::string> this_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

std::vector<HeldFile> hold_files_for_office_box(const std::vector<std::string>& environment) {
  std::vector<std::string> paths;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) paths.push_back(program.string());
  if (std::string file = leak_suppressions_file(environment); !file.empty()) {
    paths.push_back(std::move(file));
  }
  std::vector<HeldFile> held;
  for (std::string& path : paths) {
    // Inherited by bubblewrap, which reads it; the program in the box inherits it in turn, a
    // handle on nothing but its own bytes.
    UniqueFd fd(::open(path.c_str(), O_RDONLY));
    if (fd.get() >= 0) held.push_back({std::move(fd), std::move(path)});
  }
  return held;
}

std::string find_bubblewrap() {
  const char* path = std::getenv("PATH");
  const std::string_view folders = path != nullptr ? path : "";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string_view folder = folders.substr(start, end - start);
    if (!folder.empty() && folder.front() == '/') {
      const std::string candidate = std::string(folder) + "/bwrap";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

std::string office_box_unavailable(const std::string& bwrap) {
  if (bwrap.empty()) return "bubblewrap is not installed";
  std::vector<std::string> probe = box_frame(bwrap, {});
  probe.insert(probe.end(), {"--", "/bin/sh", "-c", ":"});
  try {
    const ChildOutcome outcome = run_child_process(probe, std::chrono::seconds(20));
    if (outcome.ending == ChildOutcome::Ending::kExited && outcome.code == 0) return {};
    const std::string said = last_line(outcome.output);
    return "bubblewrap cannot make a box here" + (said.empty() ? std::string() : ": " + said);
  } catch (const std::exception& e) {
    return std::string("bubblewrap cannot be started: ") + e.what();
  }
}

std::string run_this_program_in_office_box(int argc, char** argv, const OfficeBoxFolders& folders,
                                           const std::vector<std::string>& extra) {
  const std::string bwrap = find_bubblewrap();
  if (std::string why = office_box_unavailable(bwrap); !why.empty()) return why;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "this program's own path is unknown: " + ec.message();
  std::vector<std::string> command = {program.string()};
  for (int i = 1; i < argc; ++i) command.emplace_back(argv[i]);
  command.insert(command.end(), extra.begin(), extra.end());
  const std::vector<std::string> boxed =
      office_box_command(bwrap, folders, command, this_environment());
  std::vector<char*> arguments;
  for (const std::string& argument : boxed)
    arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  ::execv(bwrap.c_str(), arguments.data());
  return "bubblewrap cannot be started: " + std::string(std::strerror(errno));
}

}  // namespace trelvo
