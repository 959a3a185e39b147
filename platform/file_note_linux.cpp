// Notes as extended attributes in the "user." namespace, read and set through the descriptor
// that was opened, so that they land on the file that was checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/file_io_error.h"
#include "platform/file_note.h"
#include "platform/unique_fd_posix.h"

namespace trelvo {
namespace {

std::error_code last_errno() { return std::error_code(errno, std::generic_category()); }

std::string attribute_name(const std::string& name) { return "user." + name; }

[[noreturn]] void throw_note_error(const std::string& what, const std::string& path) {
  if (errno == ENOTSUP) {
    throw NotesUnsupported("Cannot keep notes with '" + path +
                           "': its file system has no extended attributes");
  }
  throw_file_error(what, path, last_errno());
}

}  // namespace

struct NotedFile::Handle {
  UniqueFd fd;
};

NotedFile::NotedFile(const std::string& path) : path_(path), handle_(std::make_unique<Handle>()) {
  // O_NONBLOCK: a pipe at the name must not hold the caller up; it is refused below.
  handle_->fd =
      UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (handle_->fd.get() < 0 || ::fstat(handle_->fd.get(), &info) != 0) {
    throw_file_error("Cannot open", path, last_errno());
  }
  if (!S_ISREG(info.st_mode)) throw std::runtime_error("'" + path + "' is not a regular file");
  stamp_.size = static_cast<std::uint64_t>(info.st_size);
  stamp_.modified = {static_cast<std::int64_t>(info.st_mtim.tv_sec),
                     static_cast<std::int32_t>(info.st_mtim.tv_nsec)};
}

NotedFile::~NotedFile() = default;

std::optional<std::string> NotedFile::note(const std::string& name) const {
  const std::string attribute = attribute_name(name);
  // The note may grow between asking its size and reading it.
  for (;;) {
    const ssize_t size = ::fgetxattr(handle_->fd.get(), attribute.c_str(), nullptr, 0);
    if (size < 0 && errno == ENODATA) return std::nullopt;
    if (size < 0) throw_note_error("Cannot read the notes of", path_);
    std::string text(static_cast<std::size_t>(size), '\0');
    const ssize_t read =
        ::fgetxattr(handle_->fd.get(), attribute.c_str(), text.data(), text.size());
    if (read >= 0) {
      text.resize(static_cast<std::size_t>(read));
      return text;
    }
    if (errno == ENODATA) return std::nullopt;
    if (errno != ERANGE) throw_note_error("Cannot read the notes of", path_);
  }
}

void NotedFile::set_note(const std::string& name, std::string_view text) {
  const std::string attribute = attribute_name(name);
  const int fd = handle_->fd.get();
  const auto set = [&] {
    return ::fsetxattr(fd, attribute.c_str(), text.data(), text.size(), 0) == 0;
  };
  if (set()) return;
  // A user attribute needs write permission, which a copy of a read-only input does not give
  // even its owner: the owner lends it to the file for the moment of the call.
  struct stat info {};
  if (errno != EACCES || ::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
    throw_note_error("Cannot write the notes of", path_);
  }
  const mode_t mode = info.st_mode & 07777;
  if (::fchmod(fd, mode | S_IWUSR) != 0) throw_note_error("Cannot write the notes of", path_);
  const bool done = set();
  const int error = errno;
  if (::fchmod(fd, mode) != 0)
    throw_file_error("Cannot restore the permissions of", path_, last_errno());
  errno = error;
  if (!done) throw_note_error("Cannot write the notes of", path_);
}

}  // namespace trelvo
