#include "picture/picture_pages.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "picture/picture_encoders.h"
#include "picture/picture_fitting.h"
#include "picture/pixel_steps.h"
#include "picture/tiff_page_join.h"

namespace trelvo {
namespace {

// A grey page is held whole while it is told bilevel or not; a larger one, far beyond any fax
// or scanned sheet, is streamed through fitting as a grey page.
constexpr std::uint64_t MAX_TOLD_BILEVEL_PIXELS = 64ull << 20;

}  // namespace

std::string encode_pages(const Picture& opened, PictureFormat format,
                         const CompressSettings& settings, int threads, FittedPictures* kept) {
  if (format != PictureFormat::kTiff && format != PictureFormat::kHeif) {
    refuse_later_pages(opened.format(), opened.pages());
  }
  const auto fitted = [&](int index, const Picture& page) {
    return kept ? kept->fitted(static_cast<std::size_t>(index), settings.max_size, 0,
                               [&] { return page; })
                : resize_if_needed(page, settings.max_size);
  };
  if (format == PictureFormat::kTiff) {
    // Encoded one at a time, so that only the joined pages are held.
    TiffPageJoin joined;
    for (int i = 0; i < opened.pages(); ++i) {
      Picture page = opened.page(i);
      if (page.image().bands() == 1 && page.mode() != PictureMode::kGrey16 &&
          static_cast<std::uint64_t>(page.width()) * page.height() <= MAX_TOLD_BILEVEL_PIXELS) {
        // Held, since its pixels are read to tell it and then encoded.
        page = held_in_memory(page);
        // A fax or a thresholded scan stays bilevel and keeps its pixel size, as in PDF files:
        // as JPEG it would be grey, many times larger and blurred, and fitting it would break
        // thin strokes. CCITT G4 holds it exactly in a few bytes an inch.
        if (is_bilevel(page)) {
          joined.add(encode_tiff_bilevel(page));
          continue;
        }
      }
      joined.add(encode_tiff_jpeg(fitted(i, page), settings.quality));
    }
    return std::move(joined).take();
  }
  std::vector<Picture> pictures;
  for (int i = 0; i < opened.pages(); ++i) pictures.push_back(fitted(i, opened.page(i)));
  return encode_heif(pictures, settings.quality, threads);
}

}  // namespace trelvo
