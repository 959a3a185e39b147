/*
 * Turns a worker's end without a result into a cause and a text, and clears what it left on disk.
 * fault_of_exit judges by the exit and the memory flag alone and never gives kSilent or kOverTime,
 * so the caller names those itself. A copy's mark has to be taken with copy_mark_of before the
 * file begins, because remove_unreported_copy compares it with the state it finds afterwards.
 */
#include "batch/worker_failure.h"

#ifndef _WIN32
#include <csignal>
#endif

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "batch/worker_protocol.h"
#include "platform/file_io.h"
#include "trelvo/engine/compress.h"
#include "trelvo/engine/kinds.h"

namespace trelvo {
namespace {

std::string crash_message(const std::string& input_file) {
  const FileKind* kind = kind_of_path(input_file);
  const std::string_view reader = kind != nullptr ? kind->reader : "compressor";
  return "the " + std::string(reader) + " crashed while reading this file";
}

// Works on the spelling alone, without following links, so both sides of a comparison must be
// absolute and normalized.
std::filesystem::path folder_of(const std::filesystem::path& p) {
  return p.lexically_normal().parent_path();
}

}  // namespace

WorkerFault fault_of_exit(const ProcessExit& exit, bool hit_memory_limit) {
  // Memory comes first because a worker refused memory may end in various ways, by a signal too.
  // The exit code counts only without a signal, since `code` holds the signal's number otherwise.
  if (hit_memory_limit || (!exit.signaled && exit.code == WORKER_EXIT_OUT_OF_MEMORY)) {
    return WorkerFault::kOutOfMemory;
  }
#ifndef _WIN32
  // Signals that no fault of the worker's own raises; a crash raises SIGSEGV, SIGBUS, SIGFPE,
  // SIGILL or SIGABRT. Windows gives no such distinction: a process ended from outside exits
  // with whatever code the one who ended it chose.
  if (exit.signaled && exit.code == SIGKILL) return WorkerFault::kKilledFromOutside;
  if (exit.signaled && (exit.code == SIGTERM || exit.code == SIGINT || exit.code == SIGHUP)) {
    return WorkerFault::kEndedFromOutside;
  }
#endif
  return WorkerFault::kCrashed;
}

// `bound_seconds` appears only in the two time-out texts; other faults ignore it.
std::string worker_fault_message(WorkerFault fault, const std::string& input_file,
                                 int bound_seconds) {
  switch (fault) {
    case WorkerFault::kOutOfMemory:
      return "this file needs more memory than allowed";
    case WorkerFault::kSilent:
      return "timed out: no progress for " + std::to_string(bound_seconds) + " s";
    case WorkerFault::kOverTime:
      return "timed out after " + std::to_string(bound_seconds) + " s";
    case WorkerFault::kKilledFromOutside:
      return "the worker for this file was ended from outside (perhaps the system ran out of "
             "memory)";
    case WorkerFault::kEndedFromOutside:
      return "the worker for this file was ended from outside";
    case WorkerFault::kCrashed:
      break;
  }
  return crash_message(input_file);
}

void remove_left_temporaries(const std::string& input_file, const std::string& copy_file,
                             const std::set<std::string>& paths) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path input = fs::absolute(fs_path(input_file), ec).lexically_normal();
  const fs::path copy_folder =
      fs::absolute(fs_path(copy_file), ec).lexically_normal().parent_path();
  // The added name makes parent_path() give the temporary folder itself, whether or not its path
  // ends in a slash: /tmp and /tmp/ both give /tmp.
  const fs::path temp_folder = folder_of(fs::temp_directory_path(ec) / "x");
  for (const std::string& announced : paths) {
    const fs::path p = fs::absolute(fs_path(announced), ec).lexically_normal();
    // A successful absolute() clears `ec`, so a failed removal does not make the next path be
    // skipped. A path ending in a slash has no file name and is left alone.
    if (ec || p == input || !p.has_filename()) continue;
    const fs::path folder = folder_of(p);
    // Tested first, so when the copy also goes to the temporary folder, announced folders there
    // are removed too. Something deeper, such as /tmp/a/b, matches neither folder.
    if (folder == temp_folder) {
      fs::remove_all(p, ec);
    } else if (folder == copy_folder && !fs::is_directory(p, ec)) {
      fs::remove(p, ec);
    }
  }
}

CopyMark copy_mark_of(const std::string& copy_file) {
  CopyMark mark;
  try {
    if (!file_exists(copy_file)) return mark;
    mark.size = file_size_of(copy_file);
    mark.modified = file_times_of(copy_file).modified;
    // Set last: if reading the size or time throws, the mark still says that nothing is there.
    mark.exists = true;
  } catch (const std::exception&) {
    // Gone in between, or not a file: nothing of ours is there.
  }
  return mark;
}

void remove_unreported_copy(const std::string& copy_file, const CopyMark& before) {
  const CopyMark now = copy_mark_of(copy_file);
  // A file of 1000 bytes that is now 800 bytes, or has another time, is removed; one with the same
  // size and time stays. If nothing stood there before, whatever is there now goes.
  if (!now.exists || now == before) return;
  std::error_code ec;
  std::filesystem::remove(fs_path(copy_file), ec);
}

}  // namespace trelvo
