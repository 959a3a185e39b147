// File access on Windows: UTF-8 path text becomes UTF-16 for the wide-character APIs, and a
// file written by name is opened without following a reparse point (a symbolic link or
// junction) at that name.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/file_io.h"
#include "platform/file_io_error.h"
#include "platform/filetime_windows.h"
#include "platform/unique_handle_windows.h"
#include "platform/utf16.h"

namespace trelvo {
namespace {

// Read this straight after the failing call, because a later Win32 call on the same thread may
// overwrite the code.
std::error_code last_error() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

constexpr std::uint64_t TICKS_A_SECOND = FILETIME_TICKS_A_SECOND;

// Nothing for a time before 1601 or past the counts SetFileTime takes (below 2^63). A fraction
// finer than 100 ns is cut, and check_times_held then says so.
std::optional<FILETIME> filetime_of(const FileTime& time) {
  // END is 922'337'203'685 whole seconds from 1601, so the count made below stays under 2^63 with
  // the fraction added. The offset is taken from END rather than added to time.seconds, since that
  // addition could overflow for a far date.
  constexpr std::int64_t END = INT64_MAX / static_cast<std::int64_t>(TICKS_A_SECOND);
  if (time.seconds < -SECONDS_FROM_1601_TO_1970 ||
      time.seconds >= END - SECONDS_FROM_1601_TO_1970) {
    return std::nullopt;
  }
  // The range check above makes the sum non-negative, so the cast keeps its value. Second 0 of
  // 1970 gives 116'444'736'000'000'000 ticks, and 150 ns on top adds 1 tick and drops 50 ns.
  const std::uint64_t count =
      static_cast<std::uint64_t>(time.seconds + SECONDS_FROM_1601_TO_1970) * TICKS_A_SECOND +
      static_cast<std::uint64_t>(time.nanoseconds) / 100;
  return FILETIME{static_cast<DWORD>(count & 0xffffffffu), static_cast<DWORD>(count >> 32)};
}

// Owns memory that the system allocated with LocalAlloc.
class LocalMemory {
 public:
  LocalMemory() = default;
  // Not copyable: two owners would free the same block twice.
  LocalMemory(const LocalMemory&) = delete;
  LocalMemory& operator=(const LocalMemory&) = delete;
  // LocalFree accepts null, so an object that was never filled needs no check.
  ~LocalMemory() { LocalFree(memory_); }
  // For a system call to store its block in. Use it once per object, as a second block would
  // overwrite the pointer to the first without freeing it.
  PSECURITY_DESCRIPTOR* out() { return &memory_; }
  PSECURITY_DESCRIPTOR get() const { return memory_; }

 private:
  PSECURITY_DESCRIPTOR memory_ = nullptr;
};

// Lets others read, write, rename or delete the file while it is open here; a narrower share would
// make their opens fail with a sharing violation.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The '+' counts too, so "r+b" takes the path that refuses links, while "rb" does not.
bool writes(const char* mode) {
  return std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr ||
         std::strchr(mode, '+') != nullptr;
}

// Opens for writing without following a reparse point; truncates only once the file is known
// to be a plain one, so that a link's target is never emptied.
UniqueFile open_for_writing(const std::string& path, const char* mode) {
  const bool plus = std::strchr(mode, '+') != nullptr;
  const DWORD access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
  // "r+" needs an existing file; 'w' and 'a' create a missing one. CREATE_ALWAYS is not used for
  // 'w', because it would empty the file before the link check below.
  const DWORD disposition = mode[0] == 'r' ? OPEN_EXISTING : OPEN_ALWAYS;
  UniqueHandle file(CreateFileW(fs_path(path).c_str(), access, SHARE_ALL, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) throw_file_error("Cannot open", path, last_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) {
    throw_file_error("Cannot open", path, last_error());
  }
  // With FILE_FLAG_OPEN_REPARSE_POINT the handle is on the link itself, so its own attributes show
  // here. This covers the last name of the path; links among its folders are still followed.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    throw std::runtime_error("Cannot write '" + path +
                             "': it is a link, which is never written through");
  }
  // A new handle stands at offset 0, so ending the file there empties it.
  if (mode[0] == 'w' && !SetEndOfFile(file.get())) {
    throw_file_error("Cannot write", path, last_error());
  }
  int flags = _O_BINARY | (mode[0] == 'a' ? _O_APPEND : 0);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), flags);
  if (fd < 0)
    throw_file_error("Cannot open", path, std::error_code(errno, std::generic_category()));
  // From here the descriptor owns the handle, and closing both would close it twice. Until
  // _open_osfhandle succeeds, `file` still closes it on a throw.
  file.release();
  std::FILE* f = _fdopen(fd, mode);
  if (f == nullptr) {
    // errno is saved first because _close may change it. _close also closes the handle beneath the
    // descriptor.
    const std::error_code reason(errno, std::generic_category());
    _close(fd);
    throw_file_error("Cannot open", path, reason);
  }
  // _O_APPEND moves to the end only at a write; this makes file_tell report the end before the
  // first one.
  if (mode[0] == 'a') std::fseek(f, 0, SEEK_END);
  return UniqueFile(f);
}

}  // namespace

// Decodes the text itself, so the result does not depend on the active code page. Text that is not
// valid UTF-8 becomes a std::runtime_error quoting the part before the fault.
std::filesystem::path fs_path(std::string_view utf8) {
  try {
    return std::filesystem::path(wide_from_utf8(utf8));
  } catch (const InvalidTextError& e) {
    // The text before the fault is valid, so it can be shown; the rest could not be.
    throw std::runtime_error("Cannot use the path '" + std::string(utf8.substr(0, e.position())) +
                             "...': " + e.what());
  }
}

std::string utf8_of(const std::filesystem::path& path) { return utf8_from_wide(path.native()); }

// Both names must be on one volume: without MOVEFILE_COPY_ALLOWED the move fails rather than
// falling back to a copy.
void replace_file(const std::string& from, const std::string& to) {
  // MoveFileEx replaces a link at `to` rather than the file it points to, and with
  // MOVEFILE_WRITE_THROUGH returns once the move is on the disk.
  if (!MoveFileExW(fs_path(from).c_str(), fs_path(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw_file_error("Cannot write", to, last_error());
  }
}

// FlushFileBuffers needs a handle with write access, hence GENERIC_WRITE although nothing is
// written. Bytes still in a C stream's buffer are not covered, so flush or close the stream first.
void flush_to_disk(const std::string& path) {
  UniqueHandle file(CreateFileW(fs_path(path).c_str(), GENERIC_WRITE, SHARE_ALL, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid() || !FlushFileBuffers(file.get())) {
    throw_file_error("Cannot write", path, last_error());
  }
}

// Reading follows a link at the path; only modes that write go through open_for_writing, which
// refuses one.
UniqueFile open_file(const std::string& path, const char* mode) {
  if (writes(mode)) return open_for_writing(path, mode);
  // Widening char by char is enough, since mode letters are ASCII.
  const std::wstring wmode(mode, mode + std::strlen(mode));
  std::FILE* f = _wfopen(fs_path(path).c_str(), wmode.c_str());
  if (f == nullptr)
    throw_file_error("Cannot open", path, std::error_code(errno, std::generic_category()));
  return UniqueFile(f);
}

// Returns its failures as codes, except that fs_path still throws for a path that is not valid
// UTF-8. On success an empty file is left at the name.
std::error_code create_new_file(const std::string& path) {
  // CREATE_NEW fails on any name that is taken, a link included, and never follows one.
  UniqueHandle file(CreateFileW(fs_path(path).c_str(), GENERIC_WRITE, SHARE_ALL, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    // Both codes become the one portable value, so a caller can tell a taken name from other
    // failures.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      return std::make_error_code(std::errc::file_exists);
    }
    return std::error_code(static_cast<int>(error), std::system_category());
  }
  // release() gives up ownership before the close, so the destructor does not close the handle
  // again and a failing close can be reported.
  if (!CloseHandle(file.release())) return last_error();
  return {};
}

// Copies the access list alone; the owner, group and audit entries of `path` stay as they are.
void give_access_of(const std::string& source, const std::string& path) {
  std::wstring from = fs_path(source).native();
  std::wstring to = fs_path(path).native();
  // Will point into the block that `descriptor` owns, so it is not freed by itself and
  // `descriptor` must live until the list has been set on the copy.
  PACL dacl = nullptr;
  LocalMemory descriptor;
  DWORD error = GetNamedSecurityInfoW(from.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, &dacl, nullptr, descriptor.out());
  // The security-info calls return their error code instead of leaving it for GetLastError, so
  // last_error() would be wrong here.
  if (error != ERROR_SUCCESS) {
    throw_file_error("Cannot read the permissions of", source,
                     std::error_code(static_cast<int>(error), std::system_category()));
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor.get(), &control, &revision)) {
    throw_file_error("Cannot read the permissions of", source, last_error());
  }
  // A source that inherits from its folder lets the copy inherit from the same folder; one cut
  // off from its folder keeps the copy cut off too.
  const SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION |
      ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                          : UNPROTECTED_DACL_SECURITY_INFORMATION);
  error = SetNamedSecurityInfoW(to.data(), SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
  if (error != ERROR_SUCCESS) {
    throw_file_error("Cannot write", path,
                     std::error_code(static_cast<int>(error), std::system_category()));
  }
}

// Opens the file anew for each call, so calls share no file position. A file that cannot be opened
// throws, while a failed seek or read gives -1. `count` must fit a long, which has 32 bits on
// Windows.
long ReadSource::read_at(std::uint64_t offset, char* into, std::size_t count) const {
  const UniqueFile stream = open_file(name_, "rb");
  if (file_seek(stream.get(), static_cast<std::int64_t>(offset), SEEK_SET) != 0) return -1;
  const std::size_t n = std::fread(into, 1, count, stream.get());
  // Near the end the result is short: 64 bytes asked at offset 90 of a 100-byte file give 10, and
  // at the end 0. An error after some bytes were read still returns those bytes.
  return n == 0 && std::ferror(stream.get()) ? -1 : static_cast<long>(n);
}

// Files are reached by name on Windows, so this and the descriptor functions below throw, naming
// the file.
ReadSource ReadSource::descriptor(int, std::string name) {
  throw std::runtime_error("Cannot read '" + name + "': Windows files are read by name");
}

void copy_into_descriptor(const std::string&, int, const std::string& name) {
  throw std::runtime_error("Cannot write '" + name + "': Windows files are written by name");
}

void set_descriptor_times(int, const std::string& name, const FileTimes&) {
  throw std::runtime_error("Cannot set the dates of '" + name +
                           "': Windows files are reached by name");
}

int open_for_handing_on(const std::string& path) {
  throw std::runtime_error("Cannot write '" + path + "': Windows files are passed by name");
}

// Nothing to close: open_for_handing_on throws and so never gives out a descriptor.
void close_descriptor(int) {}

HeldInput::HeldInput(const std::string& path) : source_(path) {}

HeldInput::~HeldInput() = default;

// Like open() and times(), this looks the name up again at each call, so a file replaced in
// between is seen in its new state.
std::uint64_t ReadSource::size() const { return file_size_of(name_); }

UniqueFile ReadSource::open() const { return open_file(name_, "rb"); }

FileTimes ReadSource::times() const { return file_times_of(name_); }

// Reports the times of a link's target, unlike set_file_times, which opens the link itself.
// FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well.
FileTimes file_times_of(const std::string& path) {
  UniqueHandle file(CreateFileW(fs_path(path).c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FILETIME accessed{};
  FILETIME modified{};
  if (!file.valid() || !GetFileTime(file.get(), nullptr, &accessed, &modified)) {
    throw_file_error("Cannot read the dates of", path, last_error());
  }
  return {file_time_of(accessed), file_time_of(modified)};
}

void set_file_times(const std::string& path, const FileTimes& times) {
  // Both times are converted before the file is opened, so one that Windows cannot hold leaves the
  // file's dates untouched. If neither fits, the message names the modification time.
  const std::optional<FILETIME> accessed = filetime_of(times.accessed);
  const std::optional<FILETIME> modified = filetime_of(times.modified);
  if (!accessed || !modified) {
    throw std::runtime_error("Cannot keep the dates on '" + path + "': Windows holds no time at " +
                             file_time_text(!modified ? times.modified : times.accessed));
  }
  UniqueHandle file(CreateFileW(fs_path(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
  if (!file.valid() || !SetFileTime(file.get(), nullptr, &*accessed, &*modified)) {
    throw_file_error("Cannot set the dates of", path, last_error());
  }
  // SetFileTime can succeed although the file system stored a rounded or different time, so the
  // times are read back through the same handle. check_times_held allows 2 seconds on the
  // modification and a day and 2 seconds on the access.
  FILETIME held_accessed{};
  FILETIME held_modified{};
  if (!GetFileTime(file.get(), nullptr, &held_accessed, &held_modified)) {
    throw_file_error("Cannot read the dates of", path, last_error());
  }
  check_times_held(path, times, {file_time_of(held_accessed), file_time_of(held_modified)});
}

// The 64-bit calls are needed because long has 32 bits on Windows, and plain ftell and fseek would
// stop at 2 GiB.
std::int64_t file_tell(std::FILE* file) { return _ftelli64(file); }

int file_seek(std::FILE* file, std::int64_t offset, int whence) {
  return _fseeki64(file, offset, whence);
}

}  // namespace trelvo
