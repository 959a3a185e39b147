#include "picture/fitted_pictures.h"

#include <exception>
#include <optional>
#include <utility>

#include "picture/picture_fitting.h"
#include "picture/pixel_steps.h"

namespace trelvo {
namespace {

// Pixels fitted to `kept` make a copy fitted to `wanted` (0 and below: no limit).
bool covers(int kept, int wanted) { return kept <= 0 || (wanted > 0 && wanted <= kept); }

}  // namespace

Picture FittedPictures::fitted(std::size_t key, int max_size, std::uint64_t encoded_bytes,
                               const std::function<Picture()>& decode) {
  std::optional<Picture> kept;
  {
    const std::lock_guard lock(mutex_);
    const auto found = kept_.find(key);
    if (found != kept_.end() && covers(found->second.max_size, max_size)) {
      kept = found->second.picture;
    }
  }
  if (kept) return resize_if_needed(*kept, max_size);

  const Picture fitted = resize_if_needed(decode(), max_size);
  const std::uint64_t bytes = static_cast<std::uint64_t>(fitted.width()) * fitted.height() *
                                  fitted.image().bands() *
                                  vips_format_sizeof(fitted.image().format()) +
                              encoded_bytes;
  {
    const std::lock_guard lock(mutex_);
    if (kept_.contains(key) || held_ + bytes > FITTED_PICTURES_BUDGET) return fitted;
    held_ += bytes;
  }
  // Decoded here, where a damaged picture fails as its encoder would have it fail.
  try {
    Picture in_memory = held_in_memory(fitted);
    const std::lock_guard lock(mutex_);
    kept_.emplace(key, Kept{in_memory, max_size});
    return in_memory;
  } catch (...) {
    const std::lock_guard lock(mutex_);
    held_ -= bytes;
    throw;
  }
}

}  // namespace trelvo
