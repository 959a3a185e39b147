// The pictures of a document decoded and fitted once for every pass of a target size: later
// passes, at the same size limit or a smaller one, start from the pixels of the first.
#ifndef TRELVO_ENGINE_FITTED_PICTURES_H_
#define TRELVO_ENGINE_FITTED_PICTURES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "picture/picture.h"

namespace trelvo {

// What the kept pixels and the encoded bytes behind them may take together: about thirty 12-MP
// photos fitted to 1280 pixels, beside what the jobs of a pass hold.
inline constexpr std::uint64_t FITTED_PICTURES_BUDGET = 160ull << 20;

class FittedPictures {
 public:
  // The picture that `decode` gives, fitted to `max_size`. Pixels kept under `key` by an earlier
  // call serve when they were fitted to that limit or a larger one; otherwise the picture is
  // decoded and fitted, and its pixels are kept while they and the `encoded_bytes` the picture
  // holds fit the budget. May be called from several threads, for one key at a time.
  Picture fitted(std::size_t key, int max_size, std::uint64_t encoded_bytes,
                 const std::function<Picture()>& decode);

 private:
  struct Kept {
    Picture picture;
    int max_size;
  };

  std::mutex mutex_;
  std::map<std::size_t, Kept> kept_;
  std::uint64_t held_ = 0;
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_FITTED_PICTURES_H_
