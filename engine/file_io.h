// File-system access for the engine, with UTF-8 path text on every platform (wide-character
// APIs on Windows). Failures throw std::runtime_error with the system's own message.
#ifndef TRELVO_ENGINE_FILE_IO_H_
#define TRELVO_ENGINE_FILE_IO_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace trelvo {

std::filesystem::path fs_path(std::string_view utf8);
std::string utf8_of(const std::filesystem::path& path);

std::uint64_t file_size_of(const std::string& path);
bool file_exists(const std::string& path);
void remove_file(const std::string& path);
// Moves `from` over `to`, replacing a file standing there.
void replace_file(const std::string& from, const std::string& to);

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// fopen with a UTF-8 path; throws naming the path and the system's reason.
UniqueFile open_file(const std::string& path, const char* mode);

std::string read_file(const std::string& path);
// Up to `count` bytes from the start of the file.
std::string read_file_head(const std::string& path, std::size_t count);
void write_file(const std::string& path, std::string_view data);

// Told of each temporary file or folder the engine makes: `created` is true once it exists and
// false once it is gone (committed or removed). Process-wide, set before the first file; the
// worker program passes these paths to its parent, which removes what a crashed worker left.
using TemporaryPathObserver = void (*)(const std::string& path, bool created);
void set_temporary_path_observer(TemporaryPathObserver observer);
void notify_temporary_path(const std::string& path, bool created);

// A temporary file beside a final path. commit() moves it over the final path; until then the
// final path is untouched, and the destructor removes whatever is left of the temporary file.
class PendingFile {
 public:
  PendingFile(std::string final_path, std::string temp_path);
  explicit PendingFile(std::string final_path);  // temp path: final path + ".tmp"
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  const std::string& temp_path() const { return temp_path_; }
  const std::string& final_path() const { return final_path_; }
  void commit();

 private:
  std::string final_path_;
  std::string temp_path_;
  bool committed_ = false;
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_FILE_IO_H_
