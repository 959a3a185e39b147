// The parts of file access that are the same on every platform; the rest is in file_io_posix.cpp
// and file_io_windows.cpp.
#include "platform/file_io.h"

#include <atomic>
#include <cerrno>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/file_io_error.h"
#include "platform/tagged_names.h"

namespace trelvo {
namespace {

std::atomic<TemporaryPathObserver> temporary_path_observer{nullptr};

constexpr int TEMP_RANDOM_CHARS = 4;
// The tag makes the name unique among processes; within one, each try meets a taken name with
// odds of about one in 36^4 per temporary file it has open in the folder, so running out of
// tries means something other than chance is at work.
constexpr int TEMP_NAME_TRIES = 16;

std::string random_temp_name() {
  static constexpr char ALPHABET[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device seed;
  std::mt19937_64 random((std::uint64_t{seed()} << 32) | seed());
  std::uniform_int_distribution<std::size_t> pick(0, sizeof ALPHABET - 2);
  std::string chars;
  for (int i = 0; i < TEMP_RANDOM_CHARS; ++i) chars += ALPHABET[pick(random)];
  return tagged_name(TEMPORARY_FILE_PREFIX, chars, TEMPORARY_FILE_SUFFIX);
}

std::error_code last_errno() { return std::error_code(errno, std::generic_category()); }

}  // namespace

void throw_file_error(const std::string& what, const std::string& path,
                      const std::error_code& reason) {
  throw std::runtime_error(what + " '" + path + "': " + reason.message());
}

void set_temporary_path_observer(TemporaryPathObserver observer) {
  temporary_path_observer.store(observer);
}

void notify_temporary_path(const std::string& path, bool created) {
  if (const TemporaryPathObserver observer = temporary_path_observer.load()) {
    observer(path, created);
  }
}

std::uint64_t file_size_of(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(fs_path(path), ec);
  // What the file system gives for a pipe, a socket or a device says nothing about the file.
  if (ec == std::errc::not_supported) {
    throw std::runtime_error("'" + path + "' is not a regular file");
  }
  if (ec) throw_file_error("Cannot read the size of", path, ec);
  return size;
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(fs_path(path), ec);
}

void remove_file(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(fs_path(path), ec);
  if (ec) throw_file_error("Cannot remove", path, ec);
}

std::string read_file(const std::string& path) {
  UniqueFile f = open_file(path, "rb");
  std::string data;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) data.append(buf, n);
  if (std::ferror(f.get())) throw_file_error("Cannot read", path, last_errno());
  return data;
}

std::string read_file_head(const std::string& path, std::size_t count) {
  UniqueFile f = open_file(path, "rb");
  std::string data(count, '\0');
  data.resize(std::fread(data.data(), 1, count, f.get()));
  if (std::ferror(f.get())) throw_file_error("Cannot read", path, last_errno());
  return data;
}

void write_file(const std::string& path, std::string_view data) {
  UniqueFile f = open_file(path, "wb");
  if (std::fwrite(data.data(), 1, data.size(), f.get()) != data.size() ||
      std::fflush(f.get()) != 0) {
    throw_file_error("Cannot write", path, last_errno());
  }
  if (std::fclose(f.release()) != 0) throw_file_error("Cannot write", path, last_errno());
}

void copy_file_content(const ReadSource& from, const std::string& to) {
  UniqueFile in = from.open();
  UniqueFile out = open_file(to, "wb");
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in.get())) > 0) {
    if (std::fwrite(buf, 1, n, out.get()) != n) throw_file_error("Cannot write", to, last_errno());
  }
  if (std::ferror(in.get())) throw_file_error("Cannot read", from.name(), last_errno());
  if (std::fflush(out.get()) != 0 || std::fclose(out.release()) != 0) {
    throw_file_error("Cannot write", to, last_errno());
  }
}

std::string ReadSource::read_all() const {
  UniqueFile f = open();
  std::string data;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) data.append(buf, n);
  if (std::ferror(f.get())) throw_file_error("Cannot read", name_, last_errno());
  return data;
}

std::string ReadSource::head(std::size_t count) const {
  UniqueFile f = open();
  std::string data(count, '\0');
  data.resize(std::fread(data.data(), 1, count, f.get()));
  if (std::ferror(f.get())) throw_file_error("Cannot read", name_, last_errno());
  return data;
}

PendingFile::PendingFile(std::string final_path, std::string access_from)
    : final_path_(std::move(final_path)), access_from_(std::move(access_from)) {
  const std::filesystem::path folder = fs_path(final_path_).parent_path();
  for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
    std::string candidate = utf8_of(folder / fs_path(random_temp_name()));
    // Told before the file exists: a worker process ended between the two steps would otherwise
    // leave a file that its parent never heard of.
    notify_temporary_path(candidate, true);
    const std::error_code ec = create_new_file(candidate);
    if (!ec) {
      temp_path_ = std::move(candidate);
      return;
    }
    notify_temporary_path(candidate, false);
    // Any other failure is about the folder; the temporary name would only puzzle the user, so
    // the message names the copy that was to be written.
    if (ec != std::errc::file_exists) throw_file_error("Cannot write", final_path_, ec);
  }
  throw std::runtime_error("Cannot write '" + final_path_ +
                           "': every temporary name tried beside it is taken");
}

PendingFile::~PendingFile() {
  if (done_) return;
  std::error_code ec;
  std::filesystem::remove(fs_path(temp_path_), ec);
  if (!ec) notify_temporary_path(temp_path_, false);
}

void PendingFile::commit() {
  // Flushed while the file is still its owner's alone, whatever access the input gives.
  flush_to_disk(temp_path_);
  // Given now rather than at creation: a route may have put a file of its own at the temporary
  // name, and a read-only input would leave the route unable to write its copy.
  if (!access_from_.empty()) give_access_of(access_from_, temp_path_);
  replace_file(temp_path_, final_path_);
  done_ = true;
  notify_temporary_path(temp_path_, false);
}

void PendingFile::discard() {
  if (done_) return;
  remove_file(temp_path_);
  done_ = true;
  notify_temporary_path(temp_path_, false);
}

}  // namespace trelvo
