/*
 * Recognises an encoded picture by its first bytes, decodes it through libvips, fits it to a size
 * limit and encodes it again in another format. Opening builds a Source, loads it at full scale,
 * checks the pixel count, normalises the depth and only then picks the mode, which steers the
 * later steps. Derived pictures share the Source of the one they came from. libvips works lazily:
 * resizing and converting mostly extend a pipeline, and the pixels are computed when an encoder
 * runs. VError is turned into ImageError on the way out.
 */
#include "engine/picture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "engine/file_io.h"
#include "engine/vips_blob.h"
#include "engine/vips_runtime.h"

namespace trelvo {

using vips::VImage;
using vips::VOption;
using vips::VSource;

namespace {

// Covers the furthest byte that sniffing looks at, index 25 of a PNG header.
constexpr std::size_t SNIFF_BYTES = 32;

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool is_heif_brand(std::string_view brand) {
  static constexpr std::string_view BRANDS[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                                "hevm", "hevs", "mif1", "msf1", "avif", "avis"};
  return std::find(std::begin(BRANDS), std::end(BRANDS), brand) != std::end(BRANDS);
}

// A one-bit grey PNG decodes to 8-bit grey; only its header tells it apart from mode L.
bool is_bilevel_png(std::string_view head) {
  // The 8-byte signature, chunk length, chunk type, width and height fill bytes 0 to 23, so byte
  // 24 is the bit depth and byte 25 the colour type, 0 being grey.
  return head.size() >= 26 && head[24] == 1 && head[25] == 0;
}

PictureMode classify(const VImage& image, bool bilevel) {
  const int bands = image.bands();
  const VipsBandFormat format = image.format();
  // Only single-band 16-bit data gets here from checked(), because normalise_depth has already
  // reduced the rest to 8 bits.
  if (format == VIPS_FORMAT_USHORT && bands == 1) return PictureMode::kGrey16;
  if (format != VIPS_FORMAT_UCHAR) return PictureMode::kOther;
  // Has to come before the band count: the decoder has expanded the palette, so the picture would
  // otherwise pass for L, RGB or RGBA.
  if (vips_image_get_typeof(image.get_image(), "palette-bit-depth") != 0) return PictureMode::kP;
  // CMYK has four bands as RGBA does, so the interpretation must decide before the switch, or
  // black would be taken for alpha.
  if (image.interpretation() == VIPS_INTERPRETATION_CMYK) {
    return bands == 4 ? PictureMode::kCmyk : PictureMode::kOther;
  }
  switch (bands) {
    case 1:
      return bilevel ? PictureMode::kBilevel : PictureMode::kL;
    case 2:
      return PictureMode::kLa;
    case 3:
      return PictureMode::kRgb;
    case 4:
      return PictureMode::kRgba;
    default:
      return PictureMode::kOther;
  }
}

// Palette pictures with transparency decode to grey or colour with an alpha band.
bool has_alpha(PictureMode mode, const VImage& image) {
  return mode == PictureMode::kRgba || mode == PictureMode::kLa ||
         (mode == PictureMode::kP && (image.bands() == 2 || image.bands() == 4));
}

// 16-bit colour is brought to 8 bits on opening, as every encoder downstream wants it; 16-bit
// grey stays, since a lossless PNG can keep it.
VImage normalise_depth(VImage image) {
  if (image.format() == VIPS_FORMAT_USHORT && image.bands() >= 2) {
    const bool colour = image.interpretation() == VIPS_INTERPRETATION_RGB16;
    return image.colourspace(colour ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W);
  }
  return image;
}

// Conversion through colourspace rescales 16-bit samples, so a mid grey of 32768 comes out near
// 128. The plain cast at the end clips instead: any value above 255 becomes 255.
VImage to_eight_bit(const VImage& image) {
  if (image.format() == VIPS_FORMAT_UCHAR) return image;
  if (image.bands() <= 2 && image.interpretation() == VIPS_INTERPRETATION_GREY16) {
    return image.colourspace(VIPS_INTERPRETATION_B_W);
  }
  if (image.interpretation() == VIPS_INTERPRETATION_RGB16) {
    return image.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  return image.cast(VIPS_FORMAT_UCHAR);
}

// Everything but the colour profile and the orientation goes: EXIF blocks with their thumbnails
// and maker notes, XMP, IPTC, comments. The savers rebuild a minimal EXIF for the orientation.
VImage without_private_metadata(const VImage& image) {
  // Metadata is removed from a copy, since the image passed in may still be in use by a Picture
  // that needs its fields.
  VImage out = image.copy();
  VipsImage* raw = out.get_image();
  // The list is a separate, null-terminated array that the caller frees, so removing fields while
  // walking it is fine. It also names built-in header values such as the width, which
  // vips_image_remove leaves alone.
  gchar** fields = vips_image_get_fields(raw);
  for (gchar** f = fields; *f != nullptr; ++f) {
    const std::string_view name = *f;
    if (name == VIPS_META_ICC_NAME || name == VIPS_META_ORIENTATION) continue;
    vips_image_remove(raw, *f);
  }
  g_strfreev(fields);
  return out;
}

// libvips ends each message with a line break, which would show as an empty line in a log.
template <typename Work>
auto with_image_errors(Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const vips::VError& e) {
    std::string text = e.what();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    throw ImageError(text);
  }
}

// Pixels are computed while a saver runs, so this is where damaged sources fail.
std::string saved(const std::function<VipsBlob*()>& save) {
  // The saver has to be called inside the callback; run outside it, a decoding error would leave
  // as a VError instead of an ImageError.
  return with_image_errors([&] { return blob_bytes(UniqueBlob(save())); });
}

// Being noreturn, it can end a group of switch cases without a break, as in encode_jpeg.
[[noreturn]] void refuse_mode(PictureMode mode, std::string_view format) {
  throw ImageError("cannot write mode " + std::string(mode_name(mode)) + " as " +
                   std::string(format));
}

}  // namespace

// What is needed to decode the picture again at another scale. An opened picture has either a path
// or bytes, and one made by from_pixels has neither. With a path, the file is read when the
// decoding happens, so it must stay in place until then.
struct Picture::Source {
  ImageFormat format;
  std::string path;  // empty when the bytes are held in memory
  UniqueBlob bytes;  // the encoded bytes, when held in memory
  bool bilevel = false;

  // Fills in the format and the bilevel flag only; the caller then sets either the path or the
  // bytes. The label, a path or "buffer", serves just the error message.
  static Source sniffed(std::string_view head, std::string_view label) {
    const std::optional<ImageFormat> format = sniff_image_format(head);
    if (!format) {
      throw ImageError("VipsForeignLoad: \"" + std::string(label) +
                       "\" is not a known file format");
    }
    return Source{*format, {}, nullptr, *format == ImageFormat::kPng && is_bilevel_png(head)};
  }

  // `scale` < 1 decodes at that fraction of the size, for the formats whose decoders can: JPEG
  // by 1/2, 1/4 or 1/8, WebP by any factor.
  VImage load(double scale) const {
    return with_image_errors([&] { return load_unguarded(scale); });
  }

 private:
  VImage load_unguarded(double scale) const {
    // Sequential access streams the rows from top to bottom instead of keeping the whole decoded
    // picture. The fail_on level makes corrupt or truncated data an error, while mere warnings let
    // the load go on.
    VOption* options =
        VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR)->set("access", VIPS_ACCESS_SEQUENTIAL);
    if (format == ImageFormat::kBmp) {
      // ImageMagick reads BMP for libvips; it wants the whole file in memory.
      return VImage::magickload_buffer(bytes.get(), options);
    }
    // Each load gets a new source, so a second decode starts at the first byte again.
    VSource source = bytes ? VSource(vips_source_new_from_blob(bytes.get()))
                           : VSource::new_from_file(path.c_str());
    switch (format) {
      case ImageFormat::kJpeg:
        // The loader wants a whole divisor, so the reciprocal is rounded: 0.125 gives 8.5, cut to
        // 8.
        if (scale < 1.0) options->set("shrink", static_cast<int>(1.0 / scale + 0.5));
        return VImage::jpegload_source(source, options);
      case ImageFormat::kPng:
        return VImage::pngload_source(source, options);
      case ImageFormat::kWebp:
        if (scale < 1.0) options->set("scale", scale);
        return VImage::webpload_source(source, options);
      case ImageFormat::kTiff:
        return VImage::tiffload_source(source, options);
      case ImageFormat::kHeif:
        return VImage::heifload_source(source, options);
      case ImageFormat::kBmp:
        break;
    }
    throw ImageError("unknown image format");
  }
};

std::optional<ImageFormat> sniff_image_format(std::string_view head) {
  if (starts_with(head, "\xFF\xD8\xFF")) return ImageFormat::kJpeg;
  if (starts_with(head, "\x89PNG\r\n\x1A\n")) return ImageFormat::kPng;
  // RIFF also wraps sound and video, so the form name at bytes 8 to 11 must be checked too.
  if (starts_with(head, "RIFF") && head.size() >= 12 && head.substr(8, 4) == "WEBP") {
    return ImageFormat::kWebp;
  }
  // The lengths are given because the literals contain a NUL, at which a plain string_view would
  // stop. II and MM are the two byte orders; the star marks classic TIFF, the plus BigTIFF.
  if (starts_with(head, std::string_view("II*\0", 4)) ||
      starts_with(head, std::string_view("MM\0*", 4)) ||
      starts_with(head, std::string_view("II+\0", 4)) ||
      starts_with(head, std::string_view("MM\0+", 4))) {
    return ImageFormat::kTiff;
  }
  // Two letters are a weak signature, so at least the 14 bytes of the BMP file header are required
  // as well.
  if (starts_with(head, "BM") && head.size() >= 14) return ImageFormat::kBmp;
  // Bytes 4 to 7 hold the box type and 8 to 11 the major brand. Compatible brands further on are
  // not looked at, and AVIF brands count as kHeif too.
  if (head.size() >= 12 && head.substr(4, 4) == "ftyp" && is_heif_brand(head.substr(8, 4))) {
    return ImageFormat::kHeif;
  }
  return std::nullopt;
}

// These names end up in messages such as "cannot write mode LA as JPEG".
std::string_view mode_name(PictureMode mode) {
  switch (mode) {
    case PictureMode::kRgb:
      return "RGB";
    case PictureMode::kRgba:
      return "RGBA";
    case PictureMode::kL:
      return "L";
    case PictureMode::kLa:
      return "LA";
    case PictureMode::kP:
      return "P";
    case PictureMode::kCmyk:
      return "CMYK";
    case PictureMode::kGrey16:
      return "I;16";
    case PictureMode::kBilevel:
      return "1";
    case PictureMode::kOther:
      break;
  }
  return "other";
}

// The format is read through source_, as the parameter has been moved from by then; source_ must
// therefore be declared before format_ in the class.
Picture::Picture(std::shared_ptr<const Source> source, VImage image, PictureMode mode)
    : source_(std::move(source)), image_(std::move(image)), mode_(mode), format_(source_->format) {}

Picture Picture::open_file(const std::string& path) {
  ensure_vips_started();
  Source source = Source::sniffed(read_file_head(path, SNIFF_BYTES), path);
  if (source.format == ImageFormat::kBmp) {
    source.bytes = copy_to_blob(read_file(path));
  } else {
    source.path = path;
  }
  auto shared = std::make_shared<const Source>(std::move(source));
  VImage image = shared->load(1.0);
  return Picture::checked(std::move(shared), std::move(image));
}

Picture Picture::open_memory(std::string_view bytes) {
  ensure_vips_started();
  Source source = Source::sniffed(bytes.substr(0, SNIFF_BYTES), "buffer");
  // The source owns this blob, because pixels are still decoded from it after the call has
  // returned.
  source.bytes = copy_to_blob(bytes);
  auto shared = std::make_shared<const Source>(std::move(source));
  VImage image = shared->load(1.0);
  return Picture::checked(std::move(shared), std::move(image));
}

Picture Picture::from_pixels(VImage image) {
  ensure_vips_started();
  // There is nothing to load again here. Labelling it TIFF keeps decode_at_least on the pixels at
  // hand, since that reloads only JPEG and WebP.
  auto shared = std::make_shared<const Source>(Source{ImageFormat::kTiff, {}, nullptr});
  return Picture::checked(std::move(shared), std::move(image));
}

Picture Picture::checked(std::shared_ptr<const Source> source, VImage image) {
  // Widened before multiplying: 70000 x 70000 is 4.9 billion, too much for an int. The sizes come
  // from the header, so a huge picture is refused before its pixels are decoded.
  const auto pixels =
      static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height());
  if (pixels > MAX_PICTURE_PIXELS) {
    throw ImageError("Image size (" + std::to_string(pixels) + " pixels) exceeds the limit of " +
                     std::to_string(MAX_PICTURE_PIXELS) + " pixels");
  }
  image = normalise_depth(std::move(image));
  const PictureMode mode = classify(image, source->bilevel);
  return Picture(std::move(source), std::move(image), mode);
}

VImage Picture::decode_at_least(int min_width, int min_height) const {
  // The larger of the two ratios counts, so that neither side falls below its minimum.
  const double needed = std::max(static_cast<double>(min_width) / image_.width(),
                                 static_cast<double>(min_height) / image_.height());
  double scale = 1.0;
  if (format_ == ImageFormat::kJpeg) {
    // Tried from the smallest up, so the first that suffices costs least. Going from 4000 x 3000
    // to 800 x 600 needs 0.2: 0.125 is too small, and 0.25 decodes to 1000 x 750.
    for (double s : {0.125, 0.25, 0.5}) {
      if (s >= needed) {
        scale = s;
        break;
      }
    }
  } else if (format_ == ImageFormat::kWebp && needed < 0.5) {
    scale = needed;
  }
  if (scale == 1.0) return image_;
  VImage reduced = normalise_depth(source_->load(scale));
  // The decoder rounds sizes its own way and may end a pixel short, in which case the unreduced
  // image is used.
  if (reduced.width() >= min_width && reduced.height() >= min_height) return reduced;
  return image_;
}

Picture Picture::derive(VImage image, PictureMode mode) const {
  return Picture(source_, std::move(image), mode);
}

// Scales the longer side to max_size and cuts the other down to a whole number: 1000 x 333 with a
// limit of 500 gives 500 x 166. A limit of zero or less means none, and nothing is ever enlarged.
FitSize fit_size(int width, int height, int max_size) {
  if (max_size <= 0 || (width <= max_size && height <= max_size)) return {width, height};
  if (width > height) {
    const double ratio = static_cast<double>(max_size) / width;
    return {max_size, static_cast<int>(height * ratio)};
  }
  const double ratio = static_cast<double>(max_size) / height;
  return {static_cast<int>(width * ratio), max_size};
}

namespace {

Picture resampled(const Picture& picture, int max_size) {
  const FitSize target = fit_size(picture.width(), picture.height(), max_size);
  if (target == FitSize{picture.width(), picture.height()}) return picture;
  // A very thin picture can lose its short side: 5000 x 1 with a limit of 1000 gives a height of
  // 0.2, cut to 0.
  if (target.width <= 0 || target.height <= 0) {
    throw ImageError("cannot resize " + std::to_string(picture.width()) + " x " +
                     std::to_string(picture.height()) + " pixels to " +
                     std::to_string(target.width) + " x " + std::to_string(target.height));
  }

  // Shrink-on-load (JPEG, WebP) to no less than the target, or a box pre-shrink to no less than
  // twice the target, then a Lanczos reduction to exactly the target. Both cost little in
  // quality and make large pictures much faster.
  VImage image = picture.decode_at_least(target.width, target.height);
  // Remembered because premultiplying yields floating-point samples; the cast further down
  // restores this format.
  const VipsBandFormat format = image.format();
  const bool alpha = has_alpha(picture.mode(), image);
  // Averaging plain RGBA would let the hidden colour of transparent pixels bleed into visible
  // edges, so colour is weighted by alpha first and divided out after the reduction.
  if (alpha) image = image.premultiply();

  // Whole-number division keeps the box small enough: 5000 wide with a target of 600 gives 5000 /
  // 1200 = 4, so the shrink leaves 1250, and the last reduction is 1250 / 600.
  const int box_x = std::max(1, image.width() / std::max(1, 2 * target.width));
  const int box_y = std::max(1, image.height() / std::max(1, 2 * target.height));
  if (box_x > 1 || box_y > 1) image = image.shrink(box_x, box_y);
  image = image.reduce(static_cast<double>(image.width()) / target.width,
                       static_cast<double>(image.height()) / target.height,
                       VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));

  if (alpha) image = image.unpremultiply();
  if (image.format() != format) image = image.cast(format);
  if (image.width() != target.width || image.height() != target.height) {
    throw ImageError("resampling gave " + std::to_string(image.width()) + " x " +
                     std::to_string(image.height()) + " pixels instead of " +
                     std::to_string(target.width) + " x " + std::to_string(target.height));
  }
  // Resampling black and white makes greys in between, which encode_png would lose if it still
  // wrote one bit per pixel.
  const PictureMode mode =
      picture.mode() == PictureMode::kBilevel ? PictureMode::kL : picture.mode();
  return picture.derive(std::move(image), mode);
}

}  // namespace

Picture _resize_if_needed(const Picture& picture, int max_size) {
  return with_image_errors([&] { return resampled(picture, max_size); });
}

namespace {

Picture rgb_of(const Picture& picture) {
  VImage image = picture.image();
  switch (picture.mode()) {
    case PictureMode::kRgb:
      return picture;
    case PictureMode::kCmyk:
      // Must happen before the band checks below, which would drop the fourth band as alpha.
      image = image.colourspace(VIPS_INTERPRETATION_sRGB);
      break;
    default:
      image = to_eight_bit(image);
      break;
  }
  // Alpha is cut off, not blended with a background, so the colour stored under transparent pixels
  // becomes visible. LA goes from 2 bands to 1 and is then tripled; RGBA goes from 4 to 3.
  if (image.bands() == 2 || image.bands() == 4)
    image = image.extract_band(0, VImage::option()->set("n", image.bands() - 1));
  if (image.bands() == 1) image = VImage::bandjoin(std::vector<VImage>{image, image, image});
  image = image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  // This field makes classify report a palette picture, which the RGB result no longer is.
  vips_image_remove(image.get_image(), "palette-bit-depth");
  return picture.derive(std::move(image), PictureMode::kRgb);
}

}  // namespace

Picture to_rgb(const Picture& picture) {
  return with_image_errors([&] { return rgb_of(picture); });
}

std::string encode_png(const Picture& picture, std::uint64_t source_bytes, int max_size) {
  constexpr std::uint64_t PALETTE_THRESHOLD = 300 * 1024;
  // Reduction to a palette loses colours, so it is kept for sources above 307200 bytes or calls
  // with a size limit. A source of exactly 307200 bytes without a limit stays lossless.
  const bool reduce = source_bytes > PALETTE_THRESHOLD || max_size > 0;
  const PictureMode mode = picture.mode();
  VImage image = without_private_metadata(picture.image());
  if (mode == PictureMode::kCmyk) {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);  // PNG has no CMYK
  } else if (reduce || mode == PictureMode::kOther) {
    image = to_eight_bit(image);
  }
  VOption* options = VImage::option()->set("compression", 9);
  if (reduce) {
    options->set("palette", true)->set("filter", VIPS_FOREIGN_PNG_FILTER_NONE);
  } else if (mode == PictureMode::kP) {
    // Already a palette of at most 256 colours: quantising at full quality, without dither,
    // keeps exactly those colours.
    options->set("palette", true)
        ->set("Q", 100)
        ->set("dither", 0.0)
        ->set("filter", VIPS_FOREIGN_PNG_FILTER_NONE);
  } else {
    options->set("filter", VIPS_FOREIGN_PNG_FILTER_ALL);
    // The pixels are held as 8-bit grey, so the one-bit depth has to be asked for.
    if (mode == PictureMode::kBilevel) options->set("bitdepth", 1);
  }
  return saved([&] { return image.pngsave_buffer(options); });
}

// JPEG has no alpha, so the caller must run RGBA, LA and palette pictures through to_rgb first.
// Bilevel and 16-bit grey are accepted and come out with one 8-bit component; CMYK keeps its four.
std::string encode_jpeg(const Picture& picture, int quality) {
  switch (picture.mode()) {
    case PictureMode::kRgba:
    case PictureMode::kLa:
    case PictureMode::kP:
    case PictureMode::kOther:
      refuse_mode(picture.mode(), "JPEG");
    default:
      break;
  }
  const VImage& pixels = picture.image();
  const VImage image = without_private_metadata(
      picture.mode() == PictureMode::kCmyk ? pixels : to_eight_bit(pixels));
  return saved([&] {
    return image.jpegsave_buffer(VImage::option()->set("Q", quality)->set("optimize_coding", true));
  });
}

// No mode is refused or converted here; fitting the bands to what WebP can hold is left to the
// libvips saver.
std::string encode_webp(const Picture& picture, int quality) {
  const VImage image = without_private_metadata(picture.image());
  return saved([&] { return image.webpsave_buffer(VImage::option()->set("Q", quality)); });
}

namespace {

// The pixels of `picture` when it is in one of the two modes an encoder takes, else its RGB form.
VImage in_mode_or_rgb(const Picture& picture, PictureMode first, PictureMode second) {
  const bool keep = picture.mode() == first || picture.mode() == second;
  return without_private_metadata(keep ? picture.image() : to_rgb(picture).image());
}

}  // namespace

// RGBA is passed on with its alpha, but LA and palette pictures go through to_rgb and lose theirs.
std::string encode_heif(const Picture& picture, int quality) {
  const VImage image = in_mode_or_rgb(picture, PictureMode::kRgb, PictureMode::kRgba);
  return saved([&] {
    return image.heifsave_buffer(VImage::option()
                                     ->set("Q", quality)
                                     ->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
  });
}

// Grey stays a single band, while RGBA loses its alpha and CMYK becomes RGB.
std::string encode_tiff_jpeg(const Picture& picture, int quality) {
  const VImage image = in_mode_or_rgb(picture, PictureMode::kRgb, PictureMode::kL);
  return saved([&] {
    return image.tiffsave_buffer(VImage::option()
                                     ->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_JPEG)
                                     ->set("Q", quality));
  });
}

std::string encode_bmp(const Picture& picture) {
  const VImage image = without_private_metadata(picture.image());
  // ImageMagick writes BMP, just as it reads it in Source. The format must be named, as a memory
  // buffer has no file extension to tell it.
  return saved([&] { return image.magicksave_buffer(VImage::option()->set("format", "bmp")); });
}

}  // namespace trelvo
