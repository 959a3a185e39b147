// File access on POSIX systems, where a path is a string of bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_io.h"
#include "platform/file_io_error.h"

namespace trelvo {
namespace {

std::error_code last_errno() { return std::error_code(errno, std::generic_category()); }

FileTime file_time_of(const timespec& t) {
  return {static_cast<std::int64_t>(t.tv_sec), static_cast<std::int32_t>(t.tv_nsec)};
}

bool writes(const char* mode) {
  return std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr ||
         std::strchr(mode, '+') != nullptr;
}

int open_flags(const char* mode) {
  const bool plus = std::strchr(mode, '+') != nullptr;
  int flags = O_CLOEXEC | O_NOFOLLOW | (plus ? O_RDWR : O_WRONLY);
  if (mode[0] == 'w') flags |= O_CREAT | O_TRUNC;
  if (mode[0] == 'a') flags |= O_CREAT | O_APPEND;
  return flags;
}

// Closes a descriptor it owns.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// EINVAL: what the descriptor names cannot be synced at all (some network and special file
// systems say so of folders), so there is nothing more to wait for.
bool synced(int fd) { return ::fsync(fd) == 0 || errno == EINVAL; }

// Linux tells the umask without changing it; umask() itself would have to set it for a moment,
// during which another thread's new file could be made wide open. Where it cannot be read, the
// strictest one is assumed.
mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Umask:")) {
      try {
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
      } catch (const std::exception&) {
        break;
      }
    }
  }
  return 0077;
}

}  // namespace

std::filesystem::path fs_path(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string utf8_of(const std::filesystem::path& path) { return path.native(); }

void replace_file(const std::string& from, const std::string& to) {
  // rename() puts the new file in place of whatever the name held, a link included.
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw_file_error("Cannot write", to, last_errno());
  // The new name is an entry of the folder, on the disk once the folder is.
  const std::filesystem::path parent = std::filesystem::path(to).parent_path();
  const char* folder = parent.empty() ? "." : parent.c_str();
  const Descriptor entries(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (entries.get() < 0 || !synced(entries.get()))
    throw_file_error("Cannot write", to, last_errno());
}

void flush_to_disk(const std::string& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0 || !synced(file.get())) throw_file_error("Cannot write", path, last_errno());
}

UniqueFile open_file(const std::string& path, const char* mode) {
  if (!writes(mode)) {
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (f == nullptr) throw_file_error("Cannot open", path, last_errno());
    return UniqueFile(f);
  }
  const int fd = ::open(path.c_str(), open_flags(mode), 0666);
  if (fd < 0) {
    if (errno == ELOOP) {
      throw std::runtime_error("Cannot write '" + path +
                               "': it is a symbolic link, which is never written through");
    }
    throw_file_error("Cannot open", path, last_errno());
  }
  std::FILE* f = ::fdopen(fd, mode);
  if (f == nullptr) {
    const std::error_code reason = last_errno();
    ::close(fd);
    throw_file_error("Cannot open", path, reason);
  }
  return UniqueFile(f);
}

std::error_code create_new_file(const std::string& path) {
  // O_EXCL also refuses a link at the name, even one whose target does not exist.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return last_errno();
  if (::close(fd) != 0) return last_errno();
  return {};
}

void give_access_of(const std::string& source, const std::string& path) {
  struct stat from {};
  if (::stat(source.c_str(), &from) != 0) {
    throw_file_error("Cannot read the permissions of", source, last_errno());
  }
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat to {};
  if (file.get() < 0 || ::fstat(file.get(), &to) != 0) {
    throw_file_error("Cannot write", path, last_errno());
  }
  mode_t mode = from.st_mode & 0777 & ~process_umask();
  // Group bits speak for whichever group the file has, so they are kept only with the source's.
  if (to.st_uid != from.st_uid || to.st_gid != from.st_gid) {
    const bool given = ::fchown(file.get(), from.st_uid, from.st_gid) == 0 ||
                       ::fchown(file.get(), static_cast<uid_t>(-1), from.st_gid) == 0;
    if (!given) mode &= ~static_cast<mode_t>(S_IRWXG);
  }
  if (::fchmod(file.get(), mode) == 0) return;
  const std::error_code reason = last_errno();
  // File systems without permission bits (FAT on a memory stick) refuse the change and give every
  // file the same bits, which then grant nothing the input's do not.
  if (::fstat(file.get(), &to) != 0 || (to.st_mode & 0777 & ~from.st_mode) != 0) {
    throw_file_error("Cannot write", path, reason);
  }
}

FileTimes file_times_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    throw_file_error("Cannot read the dates of", path, last_errno());
  return {file_time_of(info.st_atim), file_time_of(info.st_mtim)};
}

void set_file_times(const std::string& path, const FileTimes& times) {
  const auto timespec_of = [](const FileTime& time) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(time.seconds);
    t.tv_nsec = time.nanoseconds;
    return t;
  };
  const timespec both[2] = {timespec_of(times.accessed), timespec_of(times.modified)};
  // Through a descriptor: the workers' sandbox refuses dates set by path. Opening the file moves
  // none of its times; O_NOFOLLOW keeps a link from lending them to its target.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0 || ::futimens(file.get(), both) != 0) {
    throw_file_error("Cannot set the dates of", path, last_errno());
  }
  struct stat held {};
  if (::fstat(file.get(), &held) != 0) {
    throw_file_error("Cannot read the dates of", path, last_errno());
  }
  check_times_held(path, times, {file_time_of(held.st_atim), file_time_of(held.st_mtim)});
}

std::int64_t file_tell(std::FILE* file) { return ftello(file); }

int file_seek(std::FILE* file, std::int64_t offset, int whence) {
  return fseeko(file, static_cast<off_t>(offset), whence);
}

}  // namespace trelvo
