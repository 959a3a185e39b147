/*
 * Gives the engine file access through UTF-8 path strings, turning most failures into a
 * runtime_error that names the path. Whole-file reads and writes take their handle from open_file,
 * whose UniqueFile closes it on every exit, exceptions included. PendingFile works at a higher
 * level: it announces a temporary path, leaves the writing to its user, then either renames the
 * file over the final path on commit or removes it when destroyed. Both ends of that life reach
 * the process-wide observer.
 */
#include "engine/file_io.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace trelvo {
namespace {

[[noreturn]] void throw_fs(const std::string& what, const std::string& path,
                           const std::error_code& ec) {
  throw std::runtime_error(what + " '" + path + "': " + ec.message());
}

std::atomic<TemporaryPathObserver> temporary_path_observer{nullptr};

}  // namespace

void set_temporary_path_observer(TemporaryPathObserver observer) {
  temporary_path_observer.store(observer);
}

void notify_temporary_path(const std::string& path, bool created) {
  // Loaded once, so the null test and the call see the same pointer even if another thread stores
  // a new one between them.
  if (const TemporaryPathObserver observer = temporary_path_observer.load()) {
    observer(path, created);
  }
}

std::filesystem::path fs_path(std::string_view utf8) {
  // The char8_t string makes the path constructor read the bytes as UTF-8; plain char would be
  // taken in the native narrow encoding, which on Windows need not be UTF-8.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

std::uint64_t file_size_of(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(fs_path(path), ec);
  if (ec) throw_fs("Cannot read the size of", path, ec);
  return size;
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  // An error, such as a folder that may not be searched, gives false rather than an exception.
  return std::filesystem::exists(fs_path(path), ec);
}

void remove_file(const std::string& path) {
  std::error_code ec;
  // A file that is already missing sets no error, so removing it twice is harmless.
  std::filesystem::remove(fs_path(path), ec);
  if (ec) throw_fs("Cannot remove", path, ec);
}

void replace_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::rename(fs_path(from), fs_path(to), ec);
  if (ec) throw_fs("Cannot write", to, ec);
}

UniqueFile open_file(const std::string& path, const char* mode) {
#ifdef _WIN32
  const std::wstring wmode(mode, mode + std::strlen(mode));
  std::FILE* f = _wfopen(fs_path(path).c_str(), wmode.c_str());
#else
  std::FILE* f = std::fopen(path.c_str(), mode);
#endif
  if (f == nullptr) throw_fs("Cannot open", path, std::error_code(errno, std::generic_category()));
  return UniqueFile(f);
}

std::string read_file(const std::string& path) {
  UniqueFile f = open_file(path, "rb");
  std::string data;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) data.append(buf, n);
  if (std::ferror(f.get()))
    throw_fs("Cannot read", path, std::error_code(errno, std::generic_category()));
  return data;
}

std::string read_file_head(const std::string& path, std::size_t count) {
  UniqueFile f = open_file(path, "rb");
  std::string data(count, '\0');
  // Shrinks to what was read: asking for 8 bytes of a 3-byte file gives 3, and an empty file gives
  // an empty string.
  data.resize(std::fread(data.data(), 1, count, f.get()));
  if (std::ferror(f.get()))
    throw_fs("Cannot read", path, std::error_code(errno, std::generic_category()));
  return data;
}

void write_file(const std::string& path, std::string_view data) {
  UniqueFile f = open_file(path, "wb");
  if (std::fwrite(data.data(), 1, data.size(), f.get()) != data.size() ||
      std::fflush(f.get()) != 0) {
    throw_fs("Cannot write", path, std::error_code(errno, std::generic_category()));
  }
  // FileCloser discards the result of fclose, so the handle is released and closed by hand to
  // catch a late write error. It must not be closed again, even when fclose fails.
  std::FILE* raw = f.release();
  if (std::fclose(raw) != 0) {
    throw_fs("Cannot write", path, std::error_code(errno, std::generic_category()));
  }
}

PendingFile::PendingFile(std::string final_path, std::string temp_path)
    : final_path_(std::move(final_path)), temp_path_(std::move(temp_path)) {
  // A stale temporary file from an earlier, interrupted run is ours to replace.
  std::error_code ec;
  std::filesystem::remove(fs_path(temp_path_), ec);
  notify_temporary_path(temp_path_, true);
}

PendingFile::PendingFile(std::string final_path) : PendingFile(final_path, final_path + ".tmp") {}

PendingFile::~PendingFile() {
  if (committed_) return;
  std::error_code ec;
  std::filesystem::remove(fs_path(temp_path_), ec);
  notify_temporary_path(temp_path_, false);
}

void PendingFile::commit() {
  // The rename comes first: if it throws, committed_ stays false and the destructor still removes
  // the temporary file.
  replace_file(temp_path_, final_path_);
  committed_ = true;
  notify_temporary_path(temp_path_, false);
}

}  // namespace trelvo
