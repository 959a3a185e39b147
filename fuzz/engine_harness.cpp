#include "fuzz/engine_harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <vips/vips.h>

#include "platform/file_io.h"
#include "trelvo/engine/compress.h"
#include "trelvo/engine/runtime.h"

namespace trelvo::fuzz {
namespace {

// Small enough that encoding stays quick, large enough that fitting really resamples.
constexpr int QUALITY = 60;
constexpr int MAX_SIZE = 512;

// The folder of this process's inputs, removed with what is in it by its destructor when the
// process exits: an exit handler registered while the static is being made would run after the
// static is gone.
class WorkFolder {
 public:
  WorkFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("trelvo-fuzz-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& work_folder() {
  static const WorkFolder folder;
  return folder.path();
}

[[noreturn]] void broken_promise(const std::string& what) {
  std::fprintf(stderr, "engine promise broken: %s\n", what.c_str());
  std::abort();
}

void empty_folder(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::filesystem::remove_all(entry.path());
  }
}

}  // namespace

void prepare_engine() {
  enable_heif_support();
  work_folder();
  // libvips' worker threads, idle in its thread set, hold buffers of their own until they are
  // joined; alive at exit, they are what LeakSanitizer reports, or not, as they happen to stand.
  // LeakSanitizer's own exit check was registered before this and so runs after it.
  std::atexit([] { vips_shutdown(); });
}

void compress_as_file(const std::uint8_t* data, std::size_t size, std::string_view extension) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string input = utf8_of(work_folder() / ("in" + std::string(extension)));
  write_file(input, bytes);

  CompressSettings settings;
  settings.quality = QUALITY;
  settings.max_size = MAX_SIZE;
  // A third of the inputs, told apart by their size, also keep the smaller of copy and input
  // while private metadata are to be gone.
  settings.never_larger = settings.strip_private = size % 3 == 1;
  const CompressionResult result = compress_file(input, settings);
  if (result.success) {
    if (!result.output || !file_exists(*result.output)) broken_promise("success without a copy");
    if (file_size_of(*result.output) != result.new_size)
      broken_promise("new_size is not the copy's");
    if (result.error) broken_promise("success with an error");
    if (settings.never_larger && result.new_size > size) broken_promise("never larger, but larger");
  } else {
    const std::string error = result.error.value_or("");
    if (error.empty()) broken_promise("failure without a message");
    if (error.find_first_of("\r\n") != std::string::npos) {
      broken_promise("message of more than one line: " + error);
    }
    if (result.output || result.new_size != 0) broken_promise("failure with a copy");
  }
  if (read_file(input) != bytes) broken_promise("the input was changed");
  empty_folder(work_folder());
}

}  // namespace trelvo::fuzz
