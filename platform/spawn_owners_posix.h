// Owners of posix_spawn's attribute and file-action objects, for the places that start other
// programs outside Windows. Making one fails with std::runtime_error("<what>: <reason>").
#ifndef TRELVO_PLATFORM_SPAWN_OWNERS_POSIX_H_
#define TRELVO_PLATFORM_SPAWN_OWNERS_POSIX_H_

#include <spawn.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace trelvo {

// One posix_spawn object, made by Init and ended by Destroy.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnOwner {
 public:
  explicit SpawnOwner(const char* what) {
    if (const int error = Init(&object_)) {
      throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
    }
  }
  SpawnOwner(const SpawnOwner&) = delete;
  SpawnOwner& operator=(const SpawnOwner&) = delete;
  ~SpawnOwner() { Destroy(&object_); }

  T* get() { return &object_; }

 private:
  T object_;
};

using SpawnActions = SpawnOwner<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnOwner<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_SPAWN_OWNERS_POSIX_H_
