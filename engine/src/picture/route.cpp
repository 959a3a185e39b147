/*
 * Runs one picture through decoding, fitting and encoding, and writes the result.
 * Picture::open_file_for hands the opened picture to a callback, which returns the encoded bytes:
 * a picture of several pages goes to encode_pages, another is fitted here and goes to encode_for.
 * The output is written after the callback has returned, so an exception while decoding or
 * encoding comes before write_file is called.
 */
#include "picture/route.h"

#include <stdexcept>
#include <string>

#include "picture/bmp_writer.h"
#include "picture/fitted_pictures.h"
#include "picture/picture.h"
#include "picture/picture_encoders.h"
#include "picture/picture_fitting.h"
#include "picture/picture_pages.h"
#include "platform/file_io.h"
#include "trelvo/engine/kinds.h"
#include "trelvo/engine/paths.h"

namespace trelvo {
namespace {

// The quality setting steers JPEG, WebP, HEIF and TIFF; PNG gets the input's size, the size limit
// and the threads instead, and BMP has nothing to set.
std::string encode_for(PictureFormat format, const Picture& fitted, std::uint64_t orig_size,
                       const CompressSettings& settings, int threads) {
  switch (format) {
    case PictureFormat::kJpeg:
      return encode_jpeg(fitted, settings.quality);
    case PictureFormat::kPng:
      return encode_png(fitted, orig_size, settings.max_size, threads);
    case PictureFormat::kWebp:
      return encode_webp(fitted, settings.quality);
    case PictureFormat::kHeif:
      return encode_heif(fitted, settings.quality, threads);
    case PictureFormat::kTiff:
      return encode_tiff_jpeg(fitted, settings.quality);
    case PictureFormat::kBmp:
      return encode_bmp(fitted);
    case PictureFormat::kNone:
      break;
  }
  // Reached for kNone. The switch has no default label, so that a compiler which warns of
  // unhandled enumerators can name a format added later.
  throw std::logic_error("no picture format");
}

}  // namespace

void compress_picture(const RouteRequest& request) {
  const FileKind* kind = kind_of_path(request.input.name());
  if (kind == nullptr || kind->route != Route::kPicture) throw std::logic_error("not a picture");
  const CompressSettings& settings = request.settings;
  const LogCallback& log = request.log;
  const std::string bytes =
      Picture::open_file_for(request.input, LaterPages::kCount, [&](const Picture& opened) {
        const Picture picture = opened.keeping(settings);
        if (picture.animation_frames() > 0 && log) {
          log("   Animated " + std::string(format_name(picture.format())) + " of " +
              std::to_string(picture.animation_frames()) +
              " frames: the copy is a still picture of its first frame");
        }
        if (picture.has_image_sequence() && log) {
          log("   HEIF image sequence: the copy is a still picture of its primary image");
        }
        if (picture.pages() > 1) {
          return encode_pages(picture, kind->format, settings, request.threads, request.fitted);
        }
        const Picture fitted = request.fitted ? request.fitted->fitted(0, settings.max_size, 0,
                                                                       [&] { return picture; })
                                              : resize_if_needed(picture, settings.max_size);
        return encode_for(kind->format, fitted, request.input.size(), settings, request.threads);
      });
  write_file(request.output, bytes);
  // Added to, not set, so that one counter can sum several pictures; if write_file throws, nothing
  // is added.
  if (request.picture_bytes != nullptr) *request.picture_bytes += bytes.size();
}

}  // namespace trelvo
