// The formats the engine decodes: each recognised from its first bytes and named, and which of
// libvips' failures are its decoder's, the file's fault rather than the engine's.
#ifndef TRELVO_ENGINE_IMAGE_FORMAT_H_
#define TRELVO_ENGINE_IMAGE_FORMAT_H_

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/vips_call.h"

namespace trelvo {

// The only formats the engine decodes; everything else fails like an undecodable picture.
enum class ImageFormat { kJpeg, kPng, kWebp, kTiff, kBmp, kHeif };

// Recognises the format from the first bytes of a file (16 are enough).
std::optional<ImageFormat> sniff_image_format(std::string_view head);

// "JPEG", "PNG", "WebP", "TIFF", "BMP", "HEIF".
std::string_view format_name(ImageFormat format);

// The reporters of libvips' error text that belong to each format's decoder, besides the
// sources it reads from and the loaders themselves.
bool reported_by_decoder(const std::string& reporter, ImageFormat format);

// Runs libvips work on a picture of `format`; a failure of its decoder says so.
template <typename Work>
auto on_pixels(ImageFormat format, Work&& work) -> decltype(work()) {
  try {
    return vips_call(work);
  } catch (const VipsFailure& failure) {
    const std::vector<std::string>& reporters = failure.reporters();
    if (std::any_of(reporters.begin(), reporters.end(),
                    [&](const std::string& r) { return reported_by_decoder(r, format); })) {
      throw ImageError("damaged " + std::string(format_name(format)) + " data (" + failure.what() +
                       ")");
    }
    throw;
  }
}

}  // namespace trelvo

#endif  // TRELVO_ENGINE_IMAGE_FORMAT_H_
