/*
 * Works out what a worker is confined to: whether its input's kind needs other programs, and a
 * temporary folder that lasts as long as its WorkerTemporaryFolder, which must therefore outlive
 * the process using it.
 */
#include "batch/worker_folders.h"

#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/file_io.h"
#include "platform/tagged_names.h"
#include "trelvo/engine/kinds.h"
#include "trelvo/engine/paths.h"

namespace trelvo {
namespace {

namespace fs = std::filesystem;

// Sixteen digits from 64 random bits, the lowest four first: bits ending in 0x2f give a text that
// begins "f2".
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

bool worker_runs_programs(const std::string& input) {
  const FileKind* kind = kind_of_path(input);
  return kind != nullptr && kind->route == Route::kWord;
}

WorkerTemporaryFolder::WorkerTemporaryFolder() {
  std::error_code ec;
  const fs::path base = fs::absolute(fs::temp_directory_path(ec));
  for (int attempt = 0; !ec && attempt < 100; ++attempt) {
    const fs::path candidate = base / tagged_name(WORKER_FOLDER_PREFIX, random_hex(), "");
    // False without an error means that a folder of this name exists, so another name is tried; an
    // error ends the loop.
    if (fs::create_directory(candidate, ec)) {
      path_ = utf8_of(candidate);
      // Made empty, and closed to others before anything goes in.
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
      if (!ec) return;
      // A code of its own, so that `ec` still holds the reason for the message below.
      std::error_code ignored;
      fs::remove(candidate, ignored);
      break;
    }
  }
  throw std::runtime_error("Cannot create a temporary folder for the worker in '" + utf8_of(base) +
                           "': " + (ec ? ec.message() : "every name tried is taken"));
}

WorkerTemporaryFolder::~WorkerTemporaryFolder() {
  // Taking a code keeps the destructor from throwing over a file that cannot be removed.
  std::error_code ec;
  fs::remove_all(fs_path(path_), ec);
}

// Without programs the flag is left out, not given as 0: false and "/tmp/a" give just "--write",
// "/tmp/a".
std::vector<std::string> confinement_arguments(bool runs_programs, const std::string& temporary) {
  std::vector<std::string> arguments = {"--write", temporary};
  if (runs_programs) arguments.insert(arguments.end(), {"--run-programs", "1"});
  return arguments;
}

}  // namespace trelvo
