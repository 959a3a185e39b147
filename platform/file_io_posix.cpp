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

void set_descriptor_times(int fd, const std::string& name, const FileTimes& times) {
  const auto timespec_of = [](const FileTime& time) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(time.seconds);
    t.tv_nsec = time.nanoseconds;
    return t;
  };
  const timespec both[2] = {timespec_of(times.accessed), timespec_of(times.modified)};
  if (::futimens(fd, both) != 0) throw_file_error("Cannot set the dates of", name, last_errno());
  struct stat held {};
  if (::fstat(fd, &held) != 0) throw_file_error("Cannot read the dates of", name, last_errno());
  check_times_held(name, times, {file_time_of(held.st_atim), file_time_of(held.st_mtim)});
}

void set_file_times(const std::string& path, const FileTimes& times) {
  // Through a descriptor: the workers' sandbox refuses dates set by path. Opening the file moves
  // none of its times; O_NOFOLLOW keeps a link from lending them to its target.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) throw_file_error("Cannot set the dates of", path, last_errno());
  set_descriptor_times(file.get(), path, times);
}

namespace {

// A stream over a descriptor it does not own, at a position of its own.
struct DescriptorStream {
  int fd;
  off64_t at = 0;
};

ssize_t stream_read(void* cookie, char* into, std::size_t count) {
  auto* s = static_cast<DescriptorStream*>(cookie);
  for (;;) {
    const ssize_t n = ::pread(s->fd, into, count, s->at);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) s->at += n;
    return n;
  }
}

int stream_seek(void* cookie, off64_t* offset, int whence) {
  auto* s = static_cast<DescriptorStream*>(cookie);
  off64_t base = 0;
  if (whence == SEEK_CUR) base = s->at;
  if (whence == SEEK_END) {
    struct stat info {};
    if (::fstat(s->fd, &info) != 0) return -1;
    base = info.st_size;
  }
  if (base + *offset < 0) {
    errno = EINVAL;
    return -1;
  }
  s->at = base + *offset;
  *offset = s->at;
  return 0;
}

int stream_close(void* cookie) {
  delete static_cast<DescriptorStream*>(cookie);
  return 0;
}

struct stat status_of(int fd, const std::string& name) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw_file_error("Cannot read", name, last_errno());
  return info;
}

}  // namespace

ReadSource ReadSource::descriptor(int fd, std::string name) {
  ReadSource source(name);
  source.fd_ = fd;
  return source;
}

std::uint64_t ReadSource::size() const {
  if (by_name()) return file_size_of(name_);
  const struct stat info = status_of(fd_, name_);
  if (!S_ISREG(info.st_mode)) throw std::runtime_error("'" + name_ + "' is not a regular file");
  return static_cast<std::uint64_t>(info.st_size);
}

UniqueFile ReadSource::open() const {
  if (by_name()) return open_file(name_, "rb");
  auto* cookie = new DescriptorStream{fd_};
  std::FILE* f = ::fopencookie(cookie, "rb", {stream_read, nullptr, stream_seek, stream_close});
  if (f == nullptr) {
    const std::error_code reason = last_errno();
    delete cookie;
    throw_file_error("Cannot open", name_, reason);
  }
  return UniqueFile(f);
}

long ReadSource::read_at(std::uint64_t offset, char* into, std::size_t count) const {
  if (by_name()) {
    const UniqueFile stream = open_file(name_, "rb");
    if (file_seek(stream.get(), static_cast<std::int64_t>(offset), SEEK_SET) != 0) return -1;
    const std::size_t n = std::fread(into, 1, count, stream.get());
    return n == 0 && std::ferror(stream.get()) ? -1 : static_cast<long>(n);
  }
  DescriptorStream at{fd_, static_cast<off64_t>(offset)};
  return static_cast<long>(stream_read(&at, into, count));
}

FileTimes ReadSource::times() const {
  if (by_name()) return file_times_of(name_);
  const struct stat info = status_of(fd_, name_);
  return {file_time_of(info.st_atim), file_time_of(info.st_mtim)};
}

int open_for_handing_on(const std::string& path) {
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
#ifdef O_NOATIME
  // Reading the finished file back to check it must not move the access time it was given.
  flags |= O_NOATIME;
#endif
  int fd = ::open(path.c_str(), flags, 0);
#ifdef O_NOATIME
  // Refused where the file system will not skip access times for this process.
  if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), flags & ~O_NOATIME, 0);
#endif
  if (fd < 0) throw_file_error("Cannot write", path, last_errno());
  return fd;
}

void close_descriptor(int fd) { ::close(fd); }

HeldInput::HeldInput(const std::string& path) : source_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw_file_error("Cannot open", path, last_errno());
  source_ = ReadSource::descriptor(fd_, path);
}

HeldInput::~HeldInput() { ::close(fd_); }

void copy_into_descriptor(const std::string& from, int fd, const std::string& name) {
  const Descriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) throw_file_error("Cannot read", from, last_errno());
  if (::ftruncate(fd, 0) != 0) throw_file_error("Cannot write", name, last_errno());
  char buf[1 << 16];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(in.get(), buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw_file_error("Cannot read", from, last_errno());
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(fd, buf + done, static_cast<std::size_t>(n - done), at + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) throw_file_error("Cannot write", name, last_errno());
      done += w;
    }
    at += n;
  }
  // Here, where the workers run side by side, rather than in the one thread that then names the
  // copies, whose own flush then finds nothing left to write.
  if (!synced(fd)) throw_file_error("Cannot write", name, last_errno());
}

std::int64_t file_tell(std::FILE* file) { return ftello(file); }

int file_seek(std::FILE* file, std::int64_t offset, int whence) {
  return fseeko(file, static_cast<off_t>(offset), whence);
}

}  // namespace trelvo
