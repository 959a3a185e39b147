#include "picture/picture_pages.h"

#include <utility>
#include <vector>

#include "picture/tiff_page_join.h"

namespace trelvo {

std::string encode_pages(const Picture& opened, PictureFormat format,
                         const CompressSettings& settings, int threads, FittedPictures* kept) {
  if (format != PictureFormat::kTiff && format != PictureFormat::kHeif) {
    refuse_later_pages(opened.format(), opened.pages());
  }
  const auto fitted = [&](int index) {
    return kept ? kept->fitted(static_cast<std::size_t>(index), settings.max_size, 0,
                               [&] { return opened.page(index); })
                : resize_if_needed(opened.page(index), settings.max_size);
  };
  if (format == PictureFormat::kTiff) {
    // Encoded one at a time, so that only the joined pages are held.
    TiffPageJoin joined;
    for (int i = 0; i < opened.pages(); ++i) {
      joined.add(encode_tiff_jpeg(fitted(i), settings.quality));
    }
    return std::move(joined).take();
  }
  std::vector<Picture> pictures;
  for (int i = 0; i < opened.pages(); ++i) pictures.push_back(fitted(i));
  return encode_heif(pictures, settings.quality, threads);
}

}  // namespace trelvo
