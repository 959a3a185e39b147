#include "app/dpi_awareness.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace trelvo {

#ifdef _WIN32
namespace {

constexpr int PROCESS_PER_MONITOR_DPI_AWARE = 2;

// A library loaded for one look-up, freed again when the look-up is done.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const wchar_t* name) : module_(LoadLibraryW(name)) {}
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  ~LoadedLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // The function `name` as type `Fn`, or null when the library or the function is missing.
  template <typename Fn>
  Fn function(const char* name) const {
    if (module_ == nullptr) return nullptr;
    // Through void(*)(), the one function type every other may be cast from without a warning.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_;
};

}  // namespace

void enable_windows_dpi_awareness() {
  // The results are ignored: a refusal (for instance when awareness is already set) changes
  // nothing the program could act on.
  using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
  const LoadedLibrary shcore(L"shcore.dll");
  if (const auto set_awareness =
          shcore.function<SetProcessDpiAwarenessFn>("SetProcessDpiAwareness")) {
    set_awareness(PROCESS_PER_MONITOR_DPI_AWARE);
    return;
  }
  using SetProcessDPIAwareFn = BOOL(WINAPI*)();
  const LoadedLibrary user32(L"user32.dll");
  if (const auto set_aware = user32.function<SetProcessDPIAwareFn>("SetProcessDPIAware")) {
    set_aware();
  }
}
#else
void enable_windows_dpi_awareness() {}
#endif

}  // namespace trelvo
