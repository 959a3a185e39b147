// File-system access for the engine, with UTF-8 path text on every platform (wide-character
// APIs on Windows). Failures throw std::runtime_error with the system's own message.
#ifndef TRELVO_PLATFORM_FILE_IO_H_
#define TRELVO_PLATFORM_FILE_IO_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_times.h"

namespace trelvo {

// On Windows the text is converted to UTF-16 and fs_path throws on text that is not valid
// UTF-8, so that a damaged name never opens some other file; elsewhere path text is bytes.
std::filesystem::path fs_path(std::string_view utf8);
std::string utf8_of(const std::filesystem::path& path);

std::uint64_t file_size_of(const std::string& path);
bool file_exists(const std::string& path);
void remove_file(const std::string& path);
// Moves `from` over `to`, replacing a file or link standing there (never writing through it),
// and returns once the move itself is on the disk: a power cut then leaves the one file or the
// other at `to`.
void replace_file(const std::string& from, const std::string& to);
// Returns once the bytes of the file at `path` are on the disk, not only in the system's cache.
void flush_to_disk(const std::string& path);

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// fopen with a UTF-8 path; throws naming the path and the system's reason. A mode that writes
// refuses a symbolic link (a reparse point on Windows) at the path instead of writing through it.
UniqueFile open_file(const std::string& path, const char* mode);

// POSIX: opens the file at `path`, not a link, for reading and writing, for a descriptor to hand
// on; the caller closes it with close_descriptor. Windows throws, its files being passed by name.
int open_for_handing_on(const std::string& path);
void close_descriptor(int fd);

// Creates a new, empty file at `path`, never through anything already there (a dangling link
// included); on POSIX only its owner may read or write it. Gives std::errc::file_exists when the
// name is taken and the system's code for any other failure; an empty code once the file exists.
std::error_code create_new_file(const std::string& path);

// Gives the file at `path`, one of this process's own and not a link, the access of `source`
// as far as that grants nobody more than `source` does. On POSIX: the owner and group of
// `source` where the process may give them (else no group bits), and its permission bits without
// setuid, setgid and sticky, within the process's umask. On Windows: the DACL of `source`.
void give_access_of(const std::string& source, const std::string& path);

// 64-bit ftell and fseek.
std::int64_t file_tell(std::FILE* file);
int file_seek(std::FILE* file, std::int64_t offset, int whence);

// A file to read: by its path, or on POSIX through a descriptor that its holder opened, which is
// all a confined worker has of its input. Each stream and read keeps its own position (pread), so
// that any number of readers share one descriptor. A descriptor is not owned and must outlive
// every use; name() is what messages show.
class ReadSource {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): a path is the common way to name a file to read.
  ReadSource(const std::string& path) : name_(path) {}
  // POSIX only: Windows throws, its files being reached by name so far.
  static ReadSource descriptor(int fd, std::string name);

  const std::string& name() const { return name_; }
  // The descriptor it reads through, -1 when by name.
  int descriptor() const { return fd_; }
  // True when the file is reached by its name.
  bool by_name() const { return fd_ < 0; }
  std::uint64_t size() const;
  // A stream of its own from the first byte; throws naming the file.
  UniqueFile open() const;
  std::string read_all() const;
  // Up to `count` bytes from the start.
  std::string head(std::size_t count) const;
  // Up to `count` bytes from `offset` into `into`, through no stream and so with no position of
  // its own (POSIX pread); fewer only at the end. -1 when the file cannot be read there.
  long read_at(std::uint64_t offset, char* into, std::size_t count) const;
  FileTimes times() const;

 private:
  std::string name_;
  int fd_ = -1;
};

// A file opened for reading and held open until the owner goes; on POSIX it is read through its
// descriptor, as a worker reads its input, and elsewhere by name.
class HeldInput {
 public:
  // Throws naming the path when the file cannot be opened.
  explicit HeldInput(const std::string& path);
  HeldInput(const HeldInput&) = delete;
  HeldInput& operator=(const HeldInput&) = delete;
  ~HeldInput();

  const ReadSource& source() const { return source_; }

 private:
  ReadSource source_;
  int fd_ = -1;
};

// Makes the bytes of the file at `from` the whole content of the file open for writing at `fd`
// (named `name` in messages); returns once the bytes are on the disk. POSIX only, as
// ReadSource::descriptor.
void copy_into_descriptor(const std::string& from, int fd, const std::string& name);
// Gives the file open at `fd` (named `name` in messages) these times, as set_file_times does.
// POSIX only.
void set_descriptor_times(int fd, const std::string& name, const FileTimes& times);

std::string read_file(const std::string& path);
// Up to `count` bytes from the start of the file.
std::string read_file_head(const std::string& path, std::size_t count);
void write_file(const std::string& path, std::string_view data);
// Replaces the content of the file at `to` with the bytes of `from`, a block at a time.
void copy_file_content(const ReadSource& from, const std::string& to);

FileTimes file_times_of(const std::string& path);
// Gives the file at `path` these times exactly, never what a link there points to (outside
// Windows a link there is refused: the dates go through a descriptor, as the workers' sandbox
// asks); throws when its file system holds others in their place (see check_times_held).
void set_file_times(const std::string& path, const FileTimes& times);

// Told of each temporary file or folder the engine makes: `created` is true once it exists (for a
// temporary file, just before it is made) and false once it is gone or was never made.
// Process-wide, set before the first file; the worker program passes these paths to its parent,
// which removes what a crashed worker left.
using TemporaryPathObserver = void (*)(const std::string& path, bool created);
void set_temporary_path_observer(TemporaryPathObserver observer);
void notify_temporary_path(const std::string& path, bool created);

// A new temporary file in the folder of a final path, named ".trv-" + the process's tag + "-" +
// 4 random characters + ".tmp" (see leftovers.h): short, so that every final name the file
// system takes also has a temporary one; tagged, so that a later run can clear it if this one
// is killed; and created exclusively, so that nothing already at the name (a planted link) is
// ever written to.
// Until commit() the final path is untouched and the temporary file is its owner's alone (see
// create_new_file). Whatever is left of the temporary file goes in discard() or, ignoring
// errors, in the destructor.
class PendingFile {
 public:
  // With `access_from`, commit() first gives the temporary file the access of that file (see
  // give_access_of): a copy is never more open than its input.
  explicit PendingFile(std::string final_path, std::string access_from = {});
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  const std::string& temp_path() const { return temp_path_; }
  const std::string& final_path() const { return final_path_; }
  // Moves the temporary file over the final path, its bytes on the disk before it takes the
  // name: a copy that a power cut would leave empty or in part never replaces an earlier one.
  void commit();
  // Removes the temporary file; throws when it cannot.
  void discard();

 private:
  std::string final_path_;
  std::string access_from_;
  std::string temp_path_;
  bool done_ = false;
};

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_FILE_IO_H_
