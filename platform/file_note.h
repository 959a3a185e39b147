// Short texts kept with a file under a name, outside its bytes: an extended attribute
// ("user." + name) on Linux and other POSIX systems, an alternate data stream of NTFS on Windows.
// Neither changes the file's bytes or its modification time, and a file that takes the place of
// another (a new copy renamed over it) starts without any.
#ifndef TRELVO_PLATFORM_FILE_NOTE_H_
#define TRELVO_PLATFORM_FILE_NOTE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/file_times.h"

namespace trelvo {

// A file's size and last modification.
struct FileStamp {
  std::uint64_t size = 0;
  FileTime modified;

  bool operator==(const FileStamp&) const = default;
};

// The file system keeps no notes: FAT and exFAT, and file systems mounted without extended
// attributes.
class NotesUnsupported : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The regular file at a path, held open for its notes.
class NotedFile {
 public:
  // Opens the file at `path`, never through a link; throws std::runtime_error when there is no
  // regular file there or it cannot be opened.
  explicit NotedFile(const std::string& path);
  NotedFile(const NotedFile&) = delete;
  NotedFile& operator=(const NotedFile&) = delete;
  ~NotedFile();

  // As the file was when it was opened.
  const FileStamp& stamp() const { return stamp_; }
  // The note called `name`, or nothing when the file has none. Throws NotesUnsupported, or
  // std::runtime_error when it cannot be read.
  std::optional<std::string> note(const std::string& name) const;
  // Gives the file the note `name`, in place of any it had. Throws NotesUnsupported, or
  // std::runtime_error when it cannot be written.
  void set_note(const std::string& name, std::string_view text);

 private:
  struct Handle;
  std::string path_;
  std::unique_ptr<Handle> handle_;
  FileStamp stamp_;
};

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_FILE_NOTE_H_
