/*
 * Tells picture formats apart by their leading bytes, names them, and decides whether the reporter
 * of a libvips error stands for a format's decoder. The on_pixels template uses the last two
 * together: one matching reporter is enough to turn a failure into a message about damaged data of
 * the named format.
 */
#include "picture/image_format.h"

#include <algorithm>
#include <iterator>

#include "bytes.h"

namespace trelvo {
namespace {

// Compared with the major brand alone, the four bytes after 'ftyp'; the compatible brands that
// follow it are not looked at.
bool is_heif_brand(std::string_view brand) {
  static constexpr std::string_view BRANDS[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                                "hevm", "hevs", "mif1", "msf1", "avif", "avis"};
  return std::find(std::begin(BRANDS), std::end(BRANDS), brand) != std::end(BRANDS);
}

}  // namespace

std::optional<ImageFormat> sniff_image_format(std::string_view head) {
  if (head.starts_with(JPEG_SIGNATURE)) return ImageFormat::kJpeg;
  if (head.starts_with(PNG_SIGNATURE)) return ImageFormat::kPng;
  // The size is tested before substr, which throws when its start lies past the end.
  if (head.starts_with("RIFF") && head.size() >= 12 && head.substr(8, 4) == "WEBP") {
    return ImageFormat::kWebp;
  }
  // The lengths are given because a literal's zero byte would otherwise end the view early. '*' is
  // 42, classic TIFF, and '+' is 43, BigTIFF.
  if (head.starts_with(std::string_view("II*\0", 4)) ||
      head.starts_with(std::string_view("MM\0*", 4)) ||
      head.starts_with(std::string_view("II+\0", 4)) ||
      head.starts_with(std::string_view("MM\0+", 4))) {
    return ImageFormat::kTiff;
  }
  // Two letters alone would match much plain text, so a whole 14-byte file header must be there
  // too.
  if (head.starts_with("BM") && head.size() >= 14) return ImageFormat::kBmp;
  if (head.size() >= 12 && head.substr(4, 4) == "ftyp" && is_heif_brand(head.substr(8, 4))) {
    return ImageFormat::kHeif;
  }
  return std::nullopt;
}

std::string_view format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::kJpeg:
      return "JPEG";
    case ImageFormat::kPng:
      return "PNG";
    case ImageFormat::kWebp:
      return "WebP";
    case ImageFormat::kTiff:
      return "TIFF";
    case ImageFormat::kBmp:
      return "BMP";
    case ImageFormat::kHeif:
      return "HEIF";
  }
  return "image";
}

bool reported_by_decoder(const std::string& reporter, ImageFormat format) {
  // These reporters count for every format, BMP included, before the format is looked at; a slash
  // in the name is enough.
  if (reporter.starts_with("VipsForeignLoad") || reporter.starts_with("VipsSource") ||
      reporter == "source" || reporter.find('/') != std::string::npos) {
    return true;
  }
  switch (format) {
    case ImageFormat::kJpeg:
      return reporter == "VipsJpeg" || reporter == "jpeg2vips";
    case ImageFormat::kPng:
      return reporter == "vipspng" || reporter == "png2vips";
    case ImageFormat::kWebp:
      return reporter == "webp" || reporter == "webp2vips";
    case ImageFormat::kTiff:
      return reporter == "tiff2vips" || reporter.starts_with("TIFF") ||
             reporter.starts_with("vips__tiff");
    case ImageFormat::kHeif:
      return reporter == "heif" || reporter == "heifload";
    case ImageFormat::kBmp:
      return false;  // decoded by the engine itself
  }
  return false;
}

}  // namespace trelvo
