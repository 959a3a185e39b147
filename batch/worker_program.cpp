/*
 * Finds the worker program's path from the running program's own folder: a file beside it wins,
 * otherwise the first of two helper folders that holds one.
 */
#include "batch/worker_program.h"

#include "platform/file_io.h"
#include "platform/worker_process.h"

namespace trelvo {
namespace {

#ifdef _WIN32
constexpr const char* WORKER_PROGRAM_NAME = "trelvo-worker.exe";
constexpr char SEPARATOR = '\\';
#else
constexpr const char* WORKER_PROGRAM_NAME = "trelvo-worker";
constexpr char SEPARATOR = '/';
#endif

}  // namespace

std::string default_worker_program() {
  const std::string folder = running_program_folder();
  const std::string beside = folder + SEPARATOR + WORKER_PROGRAM_NAME;
  for (const char* helpers : {"/../libexec/trelvo/", "/../lib/trelvo/"}) {
    const std::string installed = folder + helpers + WORKER_PROGRAM_NAME;
    if (!file_exists(beside) && file_exists(installed)) return installed;
  }
  // Also reached when no candidate exists, so the returned path may name no file.
  return beside;
}

}  // namespace trelvo
