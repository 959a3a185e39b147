// Notes as alternate data streams of NTFS ("copy.jpg:name"). Writing a stream moves the file's
// modification time, which is put back as it was.
#include <windows.h>

#include <string>
#include <system_error>

#include "platform/file_io.h"
#include "platform/file_io_error.h"
#include "platform/file_note.h"

#include "platform/filetime_windows.h"
#include "platform/unique_handle_windows.h"

namespace trelvo {
namespace {

// Holding a file open for its notes does not keep others from writing, renaming or deleting it.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::error_code last_error() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

}  // namespace

// What the constructor learns once and the note calls rely on: the open file, its modification
// time and whether its volume has named streams.
struct NotedFile::Handle {
  explicit Handle(HANDLE h) : file(h) {}
  UniqueHandle file;
  // Kept as the raw FILETIME, so it is put back exactly, without a conversion to FileTime and
  // back.
  FILETIME modified{};
  bool streams = false;
};

NotedFile::NotedFile(const std::string& path) : path_(path) {
  const std::wstring name = fs_path(path).native();
  const auto open = [&](DWORD access) {
    return CreateFileW(name.c_str(), access, SHARE_ALL, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  };
  // The modification time is put back through this handle after a note is written.
  HANDLE file = open(FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  // Only a refusal of access is tried again with fewer rights, since reading notes does not need
  // the right to write attributes. Other failures leave `file` invalid for the check below.
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    file = open(FILE_READ_ATTRIBUTES);
  }
  handle_ = std::make_unique<Handle>(file);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle_->file.valid() || !GetFileInformationByHandle(handle_->file.get(), &info)) {
    throw_file_error("Cannot open", path, last_error());
  }
  // The open does not follow a link at the path, so a link shows its own attributes here and is
  // refused.
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    throw std::runtime_error("'" + path + "' is not a regular file");
  }
  // The size comes in two 32-bit halves: high 1 and low 5 make 4'294'967'301. Widening before the
  // shift keeps the high half.
  stamp_.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  stamp_.modified = file_time_of(info.ftLastWriteTime);
  handle_->modified = info.ftLastWriteTime;
  DWORD flags = 0;
  // A volume that cannot be asked counts as one without streams, so opening still succeeds and
  // note() and set_note() throw NotesUnsupported.
  handle_->streams = GetVolumeInformationByHandleW(handle_->file.get(), nullptr, 0, nullptr,
                                                   nullptr, &flags, nullptr, 0) &&
                     (flags & FILE_NAMED_STREAMS) != 0;
}

NotedFile::~NotedFile() = default;

std::optional<std::string> NotedFile::note(const std::string& name) const {
  if (!handle_->streams) {
    throw NotesUnsupported("Cannot keep notes with '" + path_ +
                           "': its file system has no alternate data streams");
  }
  const UniqueHandle stream(CreateFileW(fs_path(path_ + ":" + name).c_str(), GENERIC_READ,
                                        SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!stream.valid()) {
    // The missing stream is the ordinary case of a file without this note. A note that exists but
    // is empty gives an empty string instead.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::nullopt;
    throw_file_error("Cannot read the notes of", path_, last_error());
  }
  std::string text;
  char buffer[4096];
  // Reads until a successful call returns 0 bytes, which marks the end. A note of 5000 bytes takes
  // three calls: 4096, 904 and 0.
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(stream.get(), buffer, sizeof buffer, &read, nullptr)) {
      throw_file_error("Cannot read the notes of", path_, last_error());
    }
    if (read == 0) return text;
    text.append(buffer, read);
  }
}

void NotedFile::set_note(const std::string& name, std::string_view text) {
  if (!handle_->streams) {
    throw NotesUnsupported("Cannot keep notes with '" + path_ +
                           "': its file system has no alternate data streams");
  }
  {
    // CREATE_ALWAYS empties a stream that already has this name, so a shorter text leaves no tail
    // of the old one. The enclosing block closes the stream before the time is put back.
    const UniqueHandle stream(CreateFileW(fs_path(path_ + ":" + name).c_str(), GENERIC_WRITE,
                                          SHARE_ALL, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (!stream.valid() ||
        !WriteFile(stream.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size()) {
      throw_file_error("Cannot write the notes of", path_, last_error());
    }
  }
  // Must follow the closing of the stream, as the write may move the time until then. The time
  // restored is the one read when the file was opened; the null arguments leave creation and
  // access times alone.
  if (!SetFileTime(handle_->file.get(), nullptr, nullptr, &handle_->modified)) {
    throw_file_error("Cannot set the dates of", path_, last_error());
  }
}

}  // namespace trelvo
