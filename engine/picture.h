// Decoded pictures and the picture rules that every route shares: decoding with the format
// recognised from the content, the modes the engine tells apart, fitting to the size limit,
// conversion to RGB, and the encoders. Failures throw ImageError with the image library's text.
#ifndef TRELVO_ENGINE_PICTURE_H_
#define TRELVO_ENGINE_PICTURE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <vips/vips8>

namespace trelvo {

class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The only formats the engine decodes; everything else fails like an undecodable picture.
enum class ImageFormat { kJpeg, kPng, kWebp, kTiff, kBmp, kHeif };

// Recognises the format from the first bytes of a file (16 are enough).
std::optional<ImageFormat> sniff_image_format(std::string_view head);

enum class PictureMode { kRgb, kRgba, kL, kLa, kP, kCmyk, kGrey16, kBilevel, kOther };

// The short tag of a mode: "RGB", "RGBA", "L", "LA", "P", "CMYK", "I;16", "1".
std::string_view mode_name(PictureMode mode);

// Refuses pictures whose header claims more pixels than this, before any pixel is decoded.
inline constexpr std::uint64_t MAX_PICTURE_PIXELS = 16384ull * 16384ull;

// A decoded picture. Pixels are computed lazily, when an encoder pulls them; a damaged or
// truncated source then fails the encode instead of yielding padded pixels.
class Picture {
 public:
  // Opens a file; the file stays open while the picture (or one derived from it) lives.
  static Picture open_file(const std::string& path);
  // Opens encoded bytes held in memory; the bytes are copied.
  static Picture open_memory(std::string_view bytes);
  // Decoded 8-bit samples that the caller holds in memory (grey, sRGB or CMYK, by the image's
  // interpretation), used where they are: the memory must outlive this picture, every picture
  // derived from it and every encode of them. Its format reads as TIFF, the file such samples
  // would come from.
  static Picture from_pixels(vips::VImage image);

  int width() const { return image_.width(); }
  int height() const { return image_.height(); }
  PictureMode mode() const { return mode_; }
  ImageFormat format() const { return format_; }
  const vips::VImage& image() const { return image_; }

  // The same picture decoded again at a reduced scale where the format allows it (JPEG, WebP),
  // never below min_width x min_height; the plain picture otherwise.
  vips::VImage decode_at_least(int min_width, int min_height) const;

  // A picture with new pixels in the given mode, from the same source.
  Picture derive(vips::VImage image, PictureMode mode) const;

 private:
  struct Source;
  Picture(std::shared_ptr<const Source> source, vips::VImage image, PictureMode mode);
  // Refuses absurd pixel counts, settles the sample depth and tells the mode.
  static Picture checked(std::shared_ptr<const Source> source, vips::VImage image);

  std::shared_ptr<const Source> source_;
  vips::VImage image_;
  PictureMode mode_;
  ImageFormat format_;
};

struct FitSize {
  int width;
  int height;
  bool operator==(const FitSize&) const = default;
};

// The size that fitting to `max_size` gives; the same size when nothing is to be done.
// The quotient max_size / longer side is taken first, so 1432 x 1074 at 1280 gives 1280 x 959.
FitSize fit_size(int width, int height, int max_size);

// Fits the picture to the size limit with a Lanczos resample to exactly fit_size(); returns the
// picture itself when it already fits. A side of 0 fails.
Picture _resize_if_needed(const Picture& picture, int max_size);

// Expands a palette, repeats grey and drops alpha without compositing.
Picture to_rgb(const Picture& picture);

// The PNG re-encoding rule: with a source over 300 KiB or any size limit set, reduce to an
// adaptive palette of at most 256 colours; otherwise re-encode losslessly. `picture` is fitted.
std::string encode_png(const Picture& picture, std::uint64_t source_bytes, int max_size);

// JPEG at `quality` with optimised entropy coding. Refuses alpha and palette pictures as the
// encoder of such a format would.
std::string encode_jpeg(const Picture& picture, int quality);
std::string encode_webp(const Picture& picture, int quality);
std::string encode_heif(const Picture& picture, int quality);
std::string encode_tiff_jpeg(const Picture& picture, int quality);
std::string encode_bmp(const Picture& picture);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PICTURE_H_
