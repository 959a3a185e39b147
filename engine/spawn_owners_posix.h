// Owners of posix_spawn's attribute and file-action objects, for the places that start other
// programs outside Windows. Making one fails with std::runtime_error("<what>: <reason>").
#ifndef TRELVO_ENGINE_SPAWN_OWNERS_POSIX_H_
#define TRELVO_ENGINE_SPAWN_OWNERS_POSIX_H_

#include <spawn.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace trelvo {

// Owns the list from a successful init until destruction. If init fails, the constructor throws
// and the destructor never runs, so an uninitialised list is not destroyed.
class SpawnActions {
 public:
  explicit SpawnActions(const char* what) {
    // The error number is the return value, not errno, so that value goes to strerror.
    if (const int error = posix_spawn_file_actions_init(&actions_)) {
      throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
    }
  }
  // A copy would lead to two destructors destroying the same underlying list.
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }

  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  explicit SpawnAttributes(const char* what) {
    if (const int error = posix_spawnattr_init(&attributes_)) {
      throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
    }
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }

  // The pointer is borrowed: callers must not destroy it or use it after this owner is gone.
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_SPAWN_OWNERS_POSIX_H_
