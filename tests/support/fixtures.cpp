/*
 * Gives the tests temporary folders, made-up pictures, byte-exact file access and, outside
 * Windows, helpers for processes, other users and very deep folders. A TempDir owns its folder
 * from constructor to destructor, and FolderForAnotherUser builds on it with a folder under /tmp
 * that other users may enter. The deep folder maker and the tree remover mirror each other: both
 * work relative to an open folder, so what the first builds the destructor can still take away.
 * File names are handled as UTF-8 bytes throughout.
 */
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace trelvo::testing {

#ifndef _WIN32
namespace {

// Removes `name` in the folder open as `parent` with everything below it, one name at a time,
// so that no path grows longer than the system takes.
void remove_tree_at(int parent, const char* name) {
  // O_NOFOLLOW with O_DIRECTORY makes the open fail on a link, so the walk does not leave the
  // tree. One descriptor stays open per level of recursion.
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    // On success the stream owns the descriptor and closedir closes it; a separate close is due
    // only when fdopendir fails.
    if (DIR* dir = ::fdopendir(fd)) {
      // Names are gathered before anything is removed, since what readdir returns for a folder
      // changed during the reading is not settled.
      std::vector<std::string> names;
      while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
          names.emplace_back(entry->d_name);
        }
      }
      for (const std::string& child : names) {
        // Without AT_REMOVEDIR this removes files and links but fails on a folder, and that
        // failure leads into the recursion.
        if (::unlinkat(fd, child.c_str(), 0) != 0) remove_tree_at(fd, child.c_str());
      }
      ::closedir(dir);
    } else {
      ::close(fd);
    }
  }
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

// The state letter stands two places after the parenthesis that closes the program's name. The
// name may itself hold parentheses, as in "42 (a) b) S 1", so the last one is searched for. A
// zombie (Z) counts as ended, and so does a text with no parenthesis.
bool running_now(const std::string& pid) {
  const std::string stat = process_file("/proc/" + pid + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace

// Goes down from one open folder to the next, so no call sees the whole path. Each level adds 201
// characters: with a PATH_MAX of 4096 and a folder path of 20, the loop runs until 4296 is
// reached, which takes 22 levels and ends at 4442.
void make_folder_too_deep_to_read(const std::string& folder, const std::string& file) {
  const std::string name(200, 'd');
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t length = folder.size(); fd >= 0 && length < PATH_MAX + name.size();
       length += name.size() + 1) {
    ::mkdirat(fd, name.c_str(), 0755);
    // Also stands in for a check of mkdirat: if the level could not be made, this open fails, fd
    // becomes -1 and the loop ends in the exception below.
    const int below = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = below;
  }
  if (fd < 0) throw std::runtime_error("cannot make a deep folder in " + folder);
  const int out = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const bool written = out >= 0 && ::write(out, "x", 1) == 1;
  if (out >= 0) ::close(out);
  ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + file + " deep in " + folder);
}

// Looks up to 1000 times, 10 ms apart, so true comes back after about ten seconds at the earliest,
// while a process that has ended is reported at the next look.
bool still_running(const std::string& pid) {
  // Ending them is the work of a watcher process, which a machine loaded by a parallel run of
  // sanitized tests has left unscheduled for over a second.
  for (int look = 0; look < 1000 && running_now(pid); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return running_now(pid);
}

#endif

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base) {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate =
        base / ("trelvo_test_" + std::to_string(rd()) + "_" + std::to_string(counter.fetch_add(1)));
    // Returns false without throwing when the name is already taken, and the loop then tries
    // another; other errors throw. The atomic counter keeps names from threads of one process
    // apart even if the random numbers repeat.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

// Uses the error-code form because a destructor must not throw. Where remove_all fails, as it may
// on paths beyond the system's limit, the walk by descriptors takes over.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
#ifndef _WIN32
  if (ec) remove_tree_at(AT_FDCWD, path_.c_str());
#endif
}

#ifndef _WIN32
// The base is fixed to /tmp whatever TMPDIR says. If the chmod fails, the TempDir part is already
// built, so its destructor removes the folder.
FolderForAnotherUser::FolderForAnotherUser() : TempDir("/tmp") {
  // Open to all whatever the umask.
  if (::chmod(path().c_str(), 0755) != 0) {
    throw std::runtime_error("cannot open " + path().string() + " to other users");
  }
}

// Climbs to the root, since entering a folder needs the execute bit on every folder above it too.
// Returns the first obstacle found, or an empty string when there is none; a failed stat counts as
// an obstacle.
std::string FolderForAnotherUser::unreachable_reason() const {
  for (std::filesystem::path folder = path();; folder = folder.parent_path()) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) {
      return "other users may not enter " + folder.string();
    }
    if (folder == folder.root_path()) return "";
  }
}

// Keeps just the file's name, so a second file of the same name makes copy_file throw instead of
// replacing the first.
std::string FolderForAnotherUser::copy_in(const std::string& file) const {
  const std::filesystem::path copy = path() / std::filesystem::path(file).filename();
  std::filesystem::copy_file(file, copy);
  return copy.string();
}

// The line reads setpriv, then env with its assignments, then the command; env takes the first
// word without "=" as the program, so assignments must go in before command_line. Changing the ids
// needs privileges. Clearing the groups drops the caller's supplementary ones, which would
// otherwise still open files to the command.
std::vector<std::string> FolderForAnotherUser::as_other_user(
    const std::vector<std::string>& command_line) const {
  const std::string id = std::to_string(USER_ID);
  std::vector<std::string> line = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id,
                                   "--clear-groups",   "/usr/bin/env",  "TMPDIR=/tmp"};
  // In the sanitizer build a leak report reads the suppressions file, which lies in the checkout.
  if (const char* options = std::getenv("LSAN_OPTIONS")) {
    std::string rewritten;
    std::istringstream fields(options);
    // With "suppressions=/src/a.supp:verbosity=1", the first field becomes the path of the copy in
    // this folder and the second passes unchanged, joined again by a colon.
    for (std::string field; std::getline(fields, field, ':');) {
      if (field.starts_with("suppressions=")) {
        field = "suppressions=" + copy_in(field.substr(field.find('=') + 1));
      }
      rewritten += (rewritten.empty() ? "" : ":") + field;
    }
    line.push_back("LSAN_OPTIONS=" + rewritten);
  }
  line.insert(line.end(), command_line.begin(), command_line.end());
  return line;
}
#endif

// Looks at the folder itself and not below it; the order of the names is not defined.
std::vector<std::string> temporary_files_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".tmp")) names.push_back(name);
  }
  return names;
}

std::string TempDir::file(std::string_view name) const {
  const std::u8string s = (path_ / std::u8string(name.begin(), name.end())).u8string();
  return std::string(s.begin(), s.end());
}

// Smooth ramps and waves plus noise. Before noise, red runs from 10 to at most 250, and the cast
// clips what noise pushes out of range. The seed moves the waves in red and green but is not
// passed to gaussnoise, so equal seeds do not promise equal pixels.
vips::VImage photo_like(int width, int height, int seed) {
  using vips::VImage;
  const VImage xy = VImage::xyz(width, height);
  const VImage x = xy[0];
  const VImage y = xy[1];
  const double s = seed;
  auto noise = [&](double sigma) {
    return VImage::gaussnoise(width, height,
                              VImage::option()->set("sigma", sigma)->set("mean", 0.0))
        .gaussblur(0.8);
  };
  const VImage r = (x * (180.0 / width) + ((y + s * 13) / 23.0).sin() * 30 + 40 + noise(12));
  const VImage g = (y * (160.0 / height) + ((x + y) / (31.0 + s)).cos() * 35 + 50 + noise(12));
  const VImage b = (((x - y) / 47.0).sin() * 60 + 120 + noise(14));
  return r.bandjoin(g)
      .bandjoin(b)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Alpha rises from 0 at the left edge to just under 255 at the right, so partly transparent pixels
// are covered as well.
vips::VImage photo_like_rgba(int width, int height, int seed) {
  const vips::VImage alpha =
      (vips::VImage::xyz(width, height)[0] * (255.0 / width)).cast(VIPS_FORMAT_UCHAR);
  return photo_like(width, height, seed).bandjoin(alpha);
}

std::string fixture(std::string_view relative) {
  return std::string(TRELVO_FIXTURES_DIR) + "/" + std::string(relative);
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                   std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Joins the payloads of the IDAT chunks, still compressed, so two files can be compared whatever
// their other chunks and however the data is split. Checksums are not verified.
std::string png_image_data(std::string_view png) {
  const auto length_at = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      value = value << 8 | static_cast<unsigned char>(png[at + i]);
    }
    return value;
  };
  std::string data;
  // Starts after the 8-byte signature. A chunk takes 12 bytes besides its data: length, type and
  // checksum. An IHDR of 13 bytes at 8 thus puts the next chunk at 33.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = length_at(at);
    if (png.substr(at + 4, 4) == "IDAT") data += png.substr(at + 8, length);
    // Widened before the addition, so that a huge length does not wrap around in 32 bits where
    // size_t is larger.
    at += 12 + std::size_t{length};
  }
  return data;
}

void write_bytes(const std::string& path, std::string_view data) {
  std::ofstream out(std::filesystem::path(std::u8string(path.begin(), path.end())),
                    std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace trelvo::testing
