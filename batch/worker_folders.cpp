#include "batch/worker_folders.h"

#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/file_io.h"
#include "platform/leftovers.h"
#include "trelvo/engine/kinds.h"

namespace trelvo {
namespace {

namespace fs = std::filesystem;

// `path` with every link on the way followed, as the kernel sees it; as given when that cannot
// be told.
fs::path real_path_of(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return path;
  const fs::path real = fs::weakly_canonical(absolute, ec);
  return ec ? absolute : real;
}

std::string random_hex() {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::random_device seed;
  std::mt19937_64 random((std::uint64_t{seed()} << 32) | seed());
  std::uint64_t bits = random();
  std::string text;
  for (int i = 0; i < 16; ++i, bits >>= 4) text += DIGITS[bits & 0xF];
  return text;
}

}  // namespace

WorkerFolders worker_folders_for(const std::string& input, const std::string& copy) {
  const FileKind* kind = kind_of_path(input);
  // An input that is a link is read where it points; a copy replaces a link by a file beside it.
  return {utf8_of(real_path_of(fs_path(input)).parent_path()),
          utf8_of(real_path_of(fs::absolute(fs_path(copy)).parent_path())),
          kind != nullptr && kind->route == Route::kWord};
}

WorkerTemporaryFolder::WorkerTemporaryFolder() {
  std::error_code ec;
  const fs::path base = fs::absolute(fs::temp_directory_path(ec));
  for (int attempt = 0; !ec && attempt < 100; ++attempt) {
    const fs::path candidate = base / tagged_name(WORKER_FOLDER_PREFIX, random_hex(), "");
    if (fs::create_directory(candidate, ec)) {
      path_ = utf8_of(candidate);
      // Before the worker puts anything of the file's in it; what the worker makes there is
      // private too (it works under umask 077).
      fs::permissions(candidate, fs::perms::owner_all, ec);
      if (!ec) return;
      std::error_code ignored;
      fs::remove(candidate, ignored);
      break;
    }
  }
  throw std::runtime_error("Cannot create a temporary folder for the worker in '" + utf8_of(base) +
                           "': " + (ec ? ec.message() : "every name tried is taken"));
}

WorkerTemporaryFolder::~WorkerTemporaryFolder() {
  std::error_code ec;
  fs::remove_all(fs_path(path_), ec);
}

std::vector<std::string> confinement_arguments(const WorkerFolders& folders,
                                               const std::string& temporary) {
  std::vector<std::string> arguments = {"--read",     folders.input, "--write",
                                        folders.copy, "--write",     temporary};
  if (folders.runs_programs) arguments.insert(arguments.end(), {"--run-programs", "1"});
  return arguments;
}

}  // namespace trelvo
