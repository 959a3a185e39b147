#include "picture/picture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "picture/bmp_check.h"
#include "picture/bmp_pixels.h"
#include "picture/colour_profile.h"
#include "picture/heif_boxes.h"
#include "picture/heif_writer.h"
#include "picture/palette_png.h"
#include "picture/png_check.h"
#include "picture/vips_blob.h"
#include "picture/vips_runtime.h"
#include "platform/file_io.h"

namespace trelvo {

using vips::VImage;
using vips::VOption;
using vips::VSource;

namespace {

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
  return head.size() >= 26 && head[24] == 1 && head[25] == 0;
}

void check_pixel_count(std::uint64_t width, std::uint64_t height) {
  // libvips refuses a longer side without a word of its own (libpng only warns).
  constexpr std::uint64_t MAX_SIDE = VIPS_MAX_COORD;
  if (width > MAX_SIDE || height > MAX_SIDE) {
    throw ImageError("Image size (" + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels) exceeds the limit of " + std::to_string(MAX_SIDE) +
                     " pixels on a side");
  }
  const std::uint64_t pixels = width * height;
  if (pixels > MAX_PICTURE_PIXELS) {
    throw ImageError("Image size (" + std::to_string(pixels) + " pixels) exceeds the limit of " +
                     std::to_string(MAX_PICTURE_PIXELS) + " pixels");
  }
}

std::uint64_t mib(std::uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

void refuse_whole_decode(const std::string& what, std::uint64_t width, std::uint64_t height,
                         std::uint64_t bytes) {
  if (bytes <= MAX_WHOLE_DECODE_BYTES) return;
  throw ImageError("decoding " + what + " of " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels would hold " + std::to_string(mib(bytes)) +
                   " MiB at once, over the limit of " +
                   std::to_string(mib(MAX_WHOLE_DECODE_BYTES)) + " MiB");
}

// libvips holds an interlaced PNG's every pixel, so its size is checked from the header before
// anything else reads the file.
void check_interlaced_png(std::string_view head) {
  if (head.size() < 29 || head[28] == 0) return;
  const auto byte = [&](std::size_t at) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(head[at]));
  };
  const auto big_endian = [&](std::size_t at) {
    return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
  };
  const std::uint64_t width = big_endian(16);
  const std::uint64_t height = big_endian(20);
  // Colour types 0, 2, 3, 4 and 6: grey, RGB, palette (decoded to RGB or RGBA), grey with
  // alpha, RGBA; four channels at most.
  const std::uint64_t channels = byte(25) == 0 ? 1 : byte(25) == 4 ? 2 : byte(25) == 2 ? 3 : 4;
  refuse_whole_decode("an interlaced PNG", width, height,
                      width * height * channels * (byte(24) == 16 ? 2 : 1));
}

// libjpeg keeps a progressive JPEG's every DCT coefficient, two bytes a sample with each
// component at its own sampling, until the last scan. Told by the loader's header, before any
// pixel is decoded.
void check_progressive_jpeg(const VImage& header) {
  VipsImage* raw = header.get_image();
  int interlaced = 0;
  if (vips_image_get_typeof(raw, "interlaced") == 0 ||
      vips_image_get_int(raw, "interlaced", &interlaced) != 0 || interlaced == 0) {
    return;
  }
  const char* subsampling = nullptr;
  const bool halved = vips_image_get_typeof(raw, "jpeg-chroma-subsample") != 0 &&
                      vips_image_get_string(raw, "jpeg-chroma-subsample", &subsampling) == 0 &&
                      std::string_view(subsampling) == "4:2:0";
  // 4:2:0 keeps two of three components at a quarter of the pixels.
  const std::uint64_t samples_per_4_pixels =
      header.bands() == 3 && halved ? 6 : 4 * static_cast<std::uint64_t>(header.bands());
  const auto pixels = static_cast<std::uint64_t>(header.width()) * header.height();
  refuse_whole_decode("a progressive JPEG", header.width(), header.height(),
                      pixels * samples_per_4_pixels / 4 * 2);
}

[[noreturn]] void refuse_layout(const std::string& what) {
  throw ImageError("cannot carry " + what + " pictures");
}

VImage with_interpretation(const VImage& image, VipsInterpretation interpretation) {
  return image.copy(VImage::option()->set("interpretation", interpretation));
}

// Wider unsigned integer samples to 8 bits, rounded to the nearest level.
VImage rounded_to_byte(const VImage& image, double full_scale) {
  return image.linear(255.0 / full_scale, 0.5).cast(VIPS_FORMAT_UCHAR);
}

bool is_colorimetric(VipsInterpretation interpretation) {
  switch (interpretation) {
    case VIPS_INTERPRETATION_LAB:
    case VIPS_INTERPRETATION_LABS:
    case VIPS_INTERPRETATION_LCH:
    case VIPS_INTERPRETATION_CMC:
    case VIPS_INTERPRETATION_XYZ:
    case VIPS_INTERPRETATION_YXY:
    case VIPS_INTERPRETATION_HSV:
      return true;
    default:
      return false;
  }
}

struct Carried {
  VImage image;
  PictureMode mode;
};

// The one place where a decoder's sample layout becomes a picture mode.
Carried carried(VImage image, bool bilevel, bool palette) {
  if (image.coding() == VIPS_CODING_LABQ) {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);  // 8-bit CIELAB
  } else if (image.coding() != VIPS_CODING_NONE) {
    refuse_layout("coded");
  }
  const VipsInterpretation interpretation = image.interpretation();
  if (is_colorimetric(interpretation)) {
    if (image.bands() != 3) refuse_layout("CIELAB with alpha");
    return {image.colourspace(VIPS_INTERPRETATION_sRGB), PictureMode::kRgb};
  }
  if (interpretation == VIPS_INTERPRETATION_CMYK) {
    if (image.bands() != 4 && image.bands() != 5) {
      refuse_layout(std::to_string(image.bands()) + "-channel CMYK");
    }
    if (image.format() == VIPS_FORMAT_USHORT) {
      image = with_interpretation(rounded_to_byte(image, 65535.0), VIPS_INTERPRETATION_CMYK);
    } else if (image.format() != VIPS_FORMAT_UCHAR) {
      refuse_layout("CMYK with samples other than 8 or 16 bits");
    }
    if (image.bands() == 5) {
      // No encoder writes CMYK with alpha, and the TIFF copies it comes in drop alpha anyway;
      // the inks stay as they are rather than pass through a guessed press profile.
      image = image.extract_band(0, VImage::option()->set("n", 4));
    }
    return {image, PictureMode::kCmyk};
  }

  const int bands = image.bands();
  if (bands < 1 || bands > 4) refuse_layout(std::to_string(bands) + "-channel");
  switch (image.format()) {
    case VIPS_FORMAT_UCHAR:
      break;
    case VIPS_FORMAT_USHORT:
      if (bands == 1) {
        return {with_interpretation(image, VIPS_INTERPRETATION_GREY16), PictureMode::kGrey16};
      }
      if (interpretation == VIPS_INTERPRETATION_GREY16 ||
          interpretation == VIPS_INTERPRETATION_RGB16) {
        image = image.colourspace(bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
      } else {
        image = rounded_to_byte(image, 65535.0);
      }
      break;
    case VIPS_FORMAT_UINT:
      image = rounded_to_byte(image, 4294967295.0);
      break;
    case VIPS_FORMAT_FLOAT:
    case VIPS_FORMAT_DOUBLE:
      // TIFF's float samples run from 0 to 1 in the picture's own colour space; libvips calls
      // such RGB scRGB, which would make them linear light.
      image = image.linear(255.0, 0.5).cast(VIPS_FORMAT_UCHAR);
      break;
    case VIPS_FORMAT_CHAR:
    case VIPS_FORMAT_SHORT:
    case VIPS_FORMAT_INT:
      refuse_layout("signed " + std::to_string(8 * vips_format_sizeof(image.format())) + "-bit");
    default:
      refuse_layout("complex-valued");
  }
  image =
      with_interpretation(image, bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
  if (palette || vips_image_get_typeof(image.get_image(), "palette-bit-depth") != 0) {
    return {image, PictureMode::kP};
  }
  static constexpr PictureMode BY_BANDS[] = {PictureMode::kL, PictureMode::kLa, PictureMode::kRgb,
                                             PictureMode::kRgba};
  const PictureMode mode = BY_BANDS[bands - 1];
  return {image, mode == PictureMode::kL && bilevel ? PictureMode::kBilevel : mode};
}

// Palette pictures with transparency decode to grey or colour with an alpha band.
bool has_alpha(PictureMode mode, const VImage& image) {
  return mode == PictureMode::kRgba || mode == PictureMode::kLa ||
         (mode == PictureMode::kP && (image.bands() == 2 || image.bands() == 4));
}

VImage to_eight_bit(const VImage& image) {
  if (image.format() == VIPS_FORMAT_UCHAR) return image;
  return image.colourspace(VIPS_INTERPRETATION_B_W);  // only 16-bit grey is wider
}

bool grey_with_grey_profile(const VImage& image) {
  return image.bands() <= 2 && profile_space(image) == ProfileSpace::kGrey;
}

// The pixels as sRGB through the picture's own profile, in the rendering intent that it names, as
// a colour-managed viewer shows them; nothing when the colour engine cannot read the profile.
std::optional<VImage> through_own_profile(const VImage& image) {
  try {
    // Through the profile connection space in two steps: libvips' one-step transform renders
    // some profiles' perceptual intent as their relative one.
    const VipsIntent intent = profile_intent(image);
    return without_profile(vips_call([&] {
      return image.icc_import(VImage::option()->set("embedded", true)->set("intent", intent))
          .icc_export(VImage::option()->set("output_profile", "srgb")->set("intent", intent));
    }));
  } catch (const VipsFailure&) {
    return std::nullopt;
  }
}

// 8-bit grey samples that a grey profile describes, as sRGB for a picture that must be RGB, which
// no grey profile can describe. A profile that the colour engine cannot read goes without
// converting: no reader could show the grey through it either.
VImage grey_as_srgb(const VImage& image) {
  return through_own_profile(image).value_or(without_profile(image));
}

// CMYK as sRGB through the picture's own CMYK profile, or libvips' generic press profile when it
// has none or one that the colour engine cannot read; either way without a profile, since the
// CMYK one no longer describes the pixels.
VImage cmyk_as_srgb(const VImage& image) {
  if (profile_space(image) == ProfileSpace::kCmyk) {
    if (std::optional<VImage> converted = through_own_profile(image)) return *converted;
  }
  return without_profile(image.colourspace(VIPS_INTERPRETATION_sRGB));
}

// Everything but the colour profile and the orientation goes: EXIF blocks with their thumbnails
// and maker notes, XMP, IPTC, comments. The savers rebuild a minimal EXIF for the orientation.
VImage without_private_metadata(const VImage& image) {
  VImage out = image.copy();
  VipsImage* raw = out.get_image();
  gchar** fields = vips_image_get_fields(raw);
  for (gchar** f = fields; *f != nullptr; ++f) {
    const std::string_view name = *f;
    if (name == VIPS_META_ICC_NAME || name == VIPS_META_ORIENTATION) continue;
    vips_image_remove(raw, *f);
  }
  g_strfreev(fields);
  return out;
}

// The reporters of libvips' error text that belong to each format's decoder, besides the
// sources it reads from and the loaders themselves.
bool reported_by_decoder(const std::string& reporter, ImageFormat format) {
  if (starts_with(reporter, "VipsForeignLoad") || starts_with(reporter, "VipsSource") ||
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
      return reporter == "tiff2vips" || starts_with(reporter, "TIFF") ||
             starts_with(reporter, "vips__tiff");
    case ImageFormat::kHeif:
      return reporter == "heif" || reporter == "heifload";
    case ImageFormat::kBmp:
      return starts_with(reporter, "magick");
  }
  return false;
}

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

// Pixels are computed while a saver runs, so this is where damaged sources fail; the bytes come
// back only when every pixel decoded without a fault.
std::string saved(const Picture& picture, const std::function<VipsBlob*()>& save) {
  return on_pixels(picture.format(), [&] { return blob_bytes(UniqueBlob(save())); });
}

[[noreturn]] void refuse_mode(PictureMode mode, std::string_view format) {
  throw ImageError("cannot write mode " + std::string(mode_name(mode)) + " as " +
                   std::string(format));
}

}  // namespace

struct Picture::Source {
  ImageFormat format;
  std::string path;  // empty when the bytes are held in memory
  UniqueBlob bytes;  // the encoded bytes, when held in memory
  bool bilevel = false;
  bool palette = false;          // a BMP of 1 to 8 bits per pixel through a colour table
  std::optional<BmpPixels> bmp;  // the pixels of a BMP decoded here rather than by ImageMagick
  int animation_frames = 0;
  bool image_sequence = false;  // a HEIF file's movie box, which the decoder leaves aside

  static Source sniffed(std::string_view head) {
    const std::optional<ImageFormat> format = sniff_image_format(head);
    if (!format) throw ImageError("not a JPEG, PNG, WebP, TIFF, BMP or HEIF picture");
    return Source{*format, {}, nullptr, *format == ImageFormat::kPng && is_bilevel_png(head),
                  false,   {}};
  }

  // Tells the animation's frames, or refuses the pages and pictures past the first that a
  // decoder has left aside. `png_frames` is what the PNG check found.
  void tell_frames(const VImage& image, std::uint32_t png_frames) {
    const int pages = vips_image_get_typeof(image.get_image(), VIPS_META_N_PAGES) != 0
                          ? image.get_int(VIPS_META_N_PAGES)
                          : 1;
    switch (format) {
      case ImageFormat::kPng:
        animation_frames =
            png_frames > 1 ? static_cast<int>(std::min<std::uint32_t>(png_frames, 1u << 30)) : 0;
        break;
      case ImageFormat::kWebp:
        animation_frames = pages > 1 ? pages : 0;
        break;
      case ImageFormat::kTiff:
        if (pages > 1) {
          throw ImageError("a TIFF of " + std::to_string(pages) +
                           " pages cannot be copied without losing all but its first page");
        }
        break;
      case ImageFormat::kHeif:
        if (pages > 1) {
          throw ImageError("a HEIF file of " + std::to_string(pages) +
                           " pictures cannot be copied without losing all but its primary picture");
        }
        break;
      default:
        break;
    }
  }

  // `scale` < 1 decodes at that fraction of the size, for the formats whose decoders can: JPEG
  // by 1/2, 1/4 or 1/8, WebP by any factor.
  VImage load(double scale) const {
    return on_pixels(format, [&] { return load_unguarded(scale); });
  }

 private:
  VImage load_unguarded(double scale) const {
    if (format == ImageFormat::kBmp && bmp) {
      VImage image =
          VImage::new_from_memory(const_cast<std::uint8_t*>(bmp->rgb.data()), bmp->rgb.size(),
                                  bmp->width, bmp->height, 3, VIPS_FORMAT_UCHAR);
      if (bmp->pixels_per_mm_x > 0) {
        image = image.copy(
            VImage::option()->set("xres", bmp->pixels_per_mm_x)->set("yres", bmp->pixels_per_mm_y));
      }
      return image;
    }
    // Only a call that takes the options frees them.
    VOption* options =
        VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR)->set("access", VIPS_ACCESS_SEQUENTIAL);
    if (format == ImageFormat::kBmp) {
      // ImageMagick reads BMP for libvips; it wants the whole file in memory.
      return VImage::magickload_buffer(bytes.get(), options);
    }
    VSource source = bytes ? VSource(vips_source_new_from_blob(bytes.get()))
                           : VSource::new_from_file(path.c_str());
    switch (format) {
      case ImageFormat::kJpeg:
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
  if (starts_with(head, "RIFF") && head.size() >= 12 && head.substr(8, 4) == "WEBP") {
    return ImageFormat::kWebp;
  }
  if (starts_with(head, std::string_view("II*\0", 4)) ||
      starts_with(head, std::string_view("MM\0*", 4)) ||
      starts_with(head, std::string_view("II+\0", 4)) ||
      starts_with(head, std::string_view("MM\0+", 4))) {
    return ImageFormat::kTiff;
  }
  if (starts_with(head, "BM") && head.size() >= 14) return ImageFormat::kBmp;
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
  }
  return "?";
}

Picture::Picture(std::shared_ptr<const Source> source, VImage image, PictureMode mode)
    : source_(std::move(source)), image_(std::move(image)), mode_(mode), format_(source_->format) {}

Picture Picture::open_file(const std::string& path) {
  ensure_vips_started();
  const std::string head = read_file_head(path, SNIFF_BYTES);
  Source source = Source::sniffed(head);
  if (source.format == ImageFormat::kPng) check_interlaced_png(head);
  if (source.format == ImageFormat::kBmp) {
    const std::string bytes = read_file(path);
    source.palette = check_bmp_data(bytes).palette;
    source.bmp = plain_bmp_pixels(bytes, check_pixel_count);
    if (!source.bmp) source.bytes = copy_to_blob(bytes);
  } else {
    source.path = path;
  }
  std::uint32_t png_frames = 0;
  if (source.format == ImageFormat::kPng) {
    const UniqueFile file = trelvo::open_file(path, "rb");
    png_frames = check_png_data(
        [&](char* into, std::size_t count) { return std::fread(into, 1, count, file.get()); },
        file_size_of(path), check_pixel_count);
  }
  if (source.format == ImageFormat::kHeif) {
    const UniqueFile file = trelvo::open_file(path, "rb");
    source.image_sequence = has_heif_image_sequence(
        [&](std::uint64_t offset, char* into, std::size_t count) -> std::size_t {
          if (file_seek(file.get(), static_cast<std::int64_t>(offset), SEEK_SET) != 0) return 0;
          return std::fread(into, 1, count, file.get());
        },
        file_size_of(path));
  }
  auto shared = std::make_shared<Source>(std::move(source));
  VImage image = shared->load(1.0);
  if (shared->format == ImageFormat::kJpeg) check_progressive_jpeg(image);
  shared->tell_frames(image, png_frames);
  return Picture::checked(std::move(shared), std::move(image));
}

Picture Picture::open_memory(std::string_view bytes) {
  ensure_vips_started();
  Source source = Source::sniffed(bytes.substr(0, SNIFF_BYTES));
  std::uint32_t png_frames = 0;
  if (source.format == ImageFormat::kPng) {
    check_interlaced_png(bytes);
    png_frames = check_png_data(bytes, check_pixel_count);
  }
  if (source.format == ImageFormat::kBmp) {
    source.palette = check_bmp_data(bytes).palette;
    source.bmp = plain_bmp_pixels(bytes, check_pixel_count);
  }
  if (!source.bmp) source.bytes = copy_to_blob(bytes);
  source.image_sequence = source.format == ImageFormat::kHeif && has_heif_image_sequence(bytes);
  auto shared = std::make_shared<Source>(std::move(source));
  VImage image = shared->load(1.0);
  if (shared->format == ImageFormat::kJpeg) check_progressive_jpeg(image);
  shared->tell_frames(image, png_frames);
  return Picture::checked(std::move(shared), std::move(image));
}

Picture Picture::from_pixels(VImage image) {
  ensure_vips_started();
  auto shared =
      std::make_shared<const Source>(Source{ImageFormat::kTiff, {}, nullptr, false, false, {}});
  return Picture::checked(std::move(shared), std::move(image));
}

Picture Picture::checked(std::shared_ptr<const Source> source, VImage image) {
  check_pixel_count(image.width(), image.height());
  Carried mapped =
      vips_call([&] { return carried(std::move(image), source->bilevel, source->palette); });
  return Picture(std::move(source), std::move(mapped.image), mapped.mode);
}

bool Picture::had_exif() const {
  return vips_image_get_typeof(image_.get_image(), VIPS_META_EXIF_NAME) != 0;
}

int Picture::animation_frames() const { return source_->animation_frames; }

bool Picture::has_image_sequence() const { return source_->image_sequence; }

VImage Picture::decode_at_least(int min_width, int min_height) const {
  const double needed = std::max(static_cast<double>(min_width) / image_.width(),
                                 static_cast<double>(min_height) / image_.height());
  double scale = 1.0;
  if (format_ == ImageFormat::kJpeg) {
    for (double s : {0.125, 0.25, 0.5}) {
      if (s >= 2.0 * needed) {
        scale = s;
        break;
      }
    }
  } else if (format_ == ImageFormat::kWebp && needed < 0.5) {
    scale = needed;
  }
  if (scale == 1.0) return image_;
  VImage reduced = source_->load(scale);
  reduced = vips_call(
      [&] { return carried(std::move(reduced), source_->bilevel, source_->palette).image; });
  if (reduced.width() >= min_width && reduced.height() >= min_height) return reduced;
  return image_;
}

Picture Picture::derive(VImage image, PictureMode mode) const {
  return Picture(source_, std::move(image), mode);
}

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
  if (target.width <= 0 || target.height <= 0) {
    throw ImageError("cannot resize " + std::to_string(picture.width()) + " x " +
                     std::to_string(picture.height()) + " pixels to " +
                     std::to_string(target.width) + " x " + std::to_string(target.height));
  }

  // Shrink-on-load (JPEG, WebP) to no less than the target, or a box pre-shrink to no less than
  // twice the target, then a Lanczos reduction to exactly the target. Both cost little in
  // quality and make large pictures much faster.
  VImage image = picture.decode_at_least(target.width, target.height);
  const VipsBandFormat format = image.format();
  const bool alpha = has_alpha(picture.mode(), image);
  if (alpha) image = image.premultiply();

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
  const PictureMode mode =
      picture.mode() == PictureMode::kBilevel ? PictureMode::kL : picture.mode();
  return picture.derive(std::move(image), mode);
}

}  // namespace

Picture resize_if_needed(const Picture& picture, int max_size) {
  return on_pixels(picture.format(), [&] { return resampled(picture, max_size); });
}

namespace {

Picture rgb_of(const Picture& picture) {
  VImage image = picture.image();
  switch (picture.mode()) {
    case PictureMode::kRgb:
      return picture;
    case PictureMode::kCmyk:
      image = cmyk_as_srgb(image);
      break;
    default:
      image = to_eight_bit(image);
      if (grey_with_grey_profile(image)) image = grey_as_srgb(image);
      break;
  }
  if (image.bands() == 2 || image.bands() == 4)
    image = image.extract_band(0, VImage::option()->set("n", image.bands() - 1));
  if (image.bands() == 1) image = VImage::bandjoin(std::vector<VImage>{image, image, image});
  image = image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  vips_image_remove(image.get_image(), "palette-bit-depth");
  return picture.derive(std::move(image), PictureMode::kRgb);
}

}  // namespace

Picture to_rgb(const Picture& picture) {
  return on_pixels(picture.format(), [&] { return rgb_of(picture); });
}

std::string encode_png(const Picture& picture, std::uint64_t source_bytes, int max_size,
                       int threads) {
  constexpr std::uint64_t PALETTE_THRESHOLD = 300 * 1024;
  const bool reduce = source_bytes > PALETTE_THRESHOLD || max_size > 0;
  const PictureMode mode = picture.mode();
  VImage image = without_private_metadata(picture.image());
  if (mode == PictureMode::kCmyk) {
    image = cmyk_as_srgb(image);  // PNG has no CMYK
  } else if (reduce) {
    image = to_eight_bit(image);
  }
  // A palette holds RGB colours, which a grey profile cannot describe: such a picture keeps its
  // grey and its profile, at 8 bits, as the palette's 256 levels would.
  if (reduce && !grey_with_grey_profile(image)) {
    return on_pixels(picture.format(), [&] { return palette_png(image, threads); });
  }
  VOption* options = VImage::option()->set("compression", 9);
  if (mode == PictureMode::kP && !reduce) {
    // Already a palette of at most 256 colours: quantising at full quality, without dither,
    // keeps exactly those colours.
    options->set("palette", true)
        ->set("Q", 100)
        ->set("dither", 0.0)
        ->set("filter", VIPS_FOREIGN_PNG_FILTER_NONE);
  } else {
    options->set("filter", VIPS_FOREIGN_PNG_FILTER_ALL);
    if (mode == PictureMode::kBilevel) options->set("bitdepth", 1);
  }
  return saved(picture, [&] { return image.pngsave_buffer(options); });
}

namespace {

// libvips' JPEG saver always writes an EXIF block (orientation and resolution), 188 bytes that
// a source without one never had; this takes the APP1 "Exif" segments out of the header again.
std::string without_exif_segment(std::string jpeg) {
  std::size_t at = 2;  // after SOI
  while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    if (marker == 0xDA) break;  // start of scan: the header is over
    const std::size_t length =
        (static_cast<std::size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8) |
        static_cast<unsigned char>(jpeg[at + 3]);
    const bool exif =
        marker == 0xE1 && jpeg.compare(at + 4, 6, std::string_view("Exif\0\0", 6)) == 0;
    if (exif) {
      jpeg.erase(at, 2 + length);
    } else {
      at += 2 + length;
    }
  }
  return jpeg;
}

}  // namespace

std::string encode_jpeg(const Picture& picture, int quality) {
  switch (picture.mode()) {
    case PictureMode::kRgba:
    case PictureMode::kLa:
    case PictureMode::kP:
      refuse_mode(picture.mode(), "JPEG");
    default:
      break;
  }
  const VImage& pixels = picture.image();
  const VImage image = without_private_metadata(
      picture.mode() == PictureMode::kCmyk ? pixels : to_eight_bit(pixels));
  // Optimised tables make libjpeg keep every DCT coefficient of the picture for a second pass,
  // two bytes each: as much memory again as the pixels of an RGB picture, twice that without
  // chroma subsampling. The standard tables code the same picture a few per cent larger.
  const bool optimise =
      static_cast<std::uint64_t>(image.width()) * image.height() <= MAX_OPTIMISED_JPEG_PIXELS;
  std::string jpeg = saved(picture, [&] {
    return image.jpegsave_buffer(
        VImage::option()->set("Q", quality)->set("optimize_coding", optimise));
  });
  return picture.had_exif() ? jpeg : without_exif_segment(std::move(jpeg));
}

namespace {

// The pixels for an encoder without CMYK or 16-bit samples: CMYK goes to sRGB, 16-bit grey to
// 8 bits; the rest as they are.
VImage in_eight_bit_colour(const Picture& picture) {
  if (picture.mode() == PictureMode::kCmyk) return to_rgb(picture).image();
  return to_eight_bit(picture.image());
}

// The pixels of `picture` when it is in one of the two modes an encoder takes, else its RGB form.
VImage in_mode_or_rgb(const Picture& picture, PictureMode first, PictureMode second) {
  const bool keep = picture.mode() == first || picture.mode() == second;
  return without_private_metadata(keep ? picture.image() : to_rgb(picture).image());
}

}  // namespace

namespace {

// Saver options that keep the WebP saver from adding an EXIF block of its own to a copy whose
// source had neither EXIF nor a colour profile (stripping would drop the profile).
VOption* bare_unless_described(const Picture& picture) {
  const bool profile = vips_image_get_typeof(picture.image().get_image(), VIPS_META_ICC_NAME) != 0;
  return VImage::option()->set("strip", !picture.had_exif() && !profile);
}

}  // namespace

std::string encode_webp(const Picture& picture, int quality) {
  VImage image = without_private_metadata(in_eight_bit_colour(picture));
  if (grey_with_grey_profile(image)) image = grey_as_srgb(image);  // WebP is always RGB
  return saved(picture, [&] {
    return image.webpsave_buffer(bare_unless_described(picture)->set("Q", quality));
  });
}

std::string encode_heif(const Picture& picture, int quality, int threads) {
  const VImage image = in_mode_or_rgb(picture, PictureMode::kRgb, PictureMode::kRgba);
  return on_pixels(picture.format(), [&] { return heif_file(image, quality, threads); });
}

std::string encode_tiff_jpeg(const Picture& picture, int quality) {
  // CMYK stays CMYK: turning ink values into RGB needs a guess at the press profile, which
  // shifts colours that a TIFF can hold as they are.
  VImage image;
  switch (picture.mode()) {
    case PictureMode::kRgb:
    case PictureMode::kL:
    case PictureMode::kCmyk:
      image = picture.image();
      break;
    case PictureMode::kGrey16:
    case PictureMode::kBilevel:
      image = to_eight_bit(picture.image());
      break;
    case PictureMode::kLa:
      // Grey that a grey profile describes stays grey, with its profile, rather than be converted
      // to RGB through a profile that perhaps no colour engine reads.
      image = grey_with_grey_profile(picture.image()) ? picture.image().extract_band(0)
                                                      : to_rgb(picture).image();
      break;
    default:
      image = to_rgb(picture).image();
      break;
  }
  image = without_private_metadata(image);
  return saved(picture, [&] {
    return image.tiffsave_buffer(VImage::option()
                                     ->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_JPEG)
                                     ->set("Q", quality));
  });
}

namespace {

std::string pixel_bytes(const VImage& image) {
  std::size_t size = 0;
  void* data = image.write_to_memory(&size);
  std::string bytes(static_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

struct Indexed {
  std::vector<std::uint32_t> colours;  // 0xRRGGBB
  std::vector<std::uint8_t> indices;   // one per pixel, top row first
};

// The colour table and indices of 8-bit grey or RGB pixels; nothing when they hold more than
// 256 colours.
std::optional<Indexed> indexed(const std::string& pixels, int bands) {
  Indexed out;
  out.indices.reserve(pixels.size() / bands);
  std::unordered_map<std::uint32_t, std::uint8_t> index_of;
  for (std::size_t at = 0; at < pixels.size(); at += bands) {
    const auto s = [&](int band) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(pixels[at + band]));
    };
    const std::uint32_t colour = bands == 1 ? s(0) * 0x010101u : (s(0) << 16) | (s(1) << 8) | s(2);
    auto [it, added] = index_of.try_emplace(colour, static_cast<std::uint8_t>(out.colours.size()));
    if (added) {
      if (out.colours.size() == 256) return std::nullopt;
      out.colours.push_back(colour);
    }
    out.indices.push_back(it->second);
  }
  return out;
}

// An uncompressed BMP of 1, 4 or 8 bits per pixel, as few as the colour table needs. A colour
// profile goes after the pixels, named by a version 5 header; without one the header is the
// plain 40-byte one.
std::string palette_bmp_bytes(const Indexed& picture, int width, int height,
                              const std::string& profile) {
  const std::size_t count = picture.colours.size();
  const int bits = count <= 2 ? 1 : count <= 16 ? 4 : 8;
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  const std::uint32_t header = profile.empty() ? 40 : 124;
  const std::uint32_t offset = 14 + header + 4 * static_cast<std::uint32_t>(count);
  const std::size_t pixels_end = offset + stride * height;
  const std::size_t size = pixels_end + profile.size();
  std::string out;
  out.reserve(size);
  out += "BM";
  put32(out, static_cast<std::uint32_t>(size));
  put32(out, 0);
  put32(out, offset);
  put32(out, header);
  put32(out, static_cast<std::uint32_t>(width));
  put32(out, static_cast<std::uint32_t>(height));
  put16(out, 1);
  put16(out, static_cast<std::uint32_t>(bits));
  put32(out, 0);  // no compression
  put32(out, static_cast<std::uint32_t>(stride * height));
  put32(out, 2835);  // 72 dpi
  put32(out, 2835);
  put32(out, static_cast<std::uint32_t>(count));
  put32(out, 0);
  if (!profile.empty()) {
    out.append(16, '\0');       // no bit masks
    put32(out, 0x4D424544);     // "MBED": an embedded profile
    out.append(36 + 12, '\0');  // no end points, no gamma
    put32(out, 4);              // LCS_GM_IMAGES, the perceptual intent
    put32(out, static_cast<std::uint32_t>(pixels_end - 14));  // from the header's start
    put32(out, static_cast<std::uint32_t>(profile.size()));
    put32(out, 0);
  }
  for (const std::uint32_t colour : picture.colours) {
    out += static_cast<char>(colour & 0xFF);
    out += static_cast<char>((colour >> 8) & 0xFF);
    out += static_cast<char>((colour >> 16) & 0xFF);
    out += '\0';
  }
  for (int y = height - 1; y >= 0; --y) {  // bottom row first
    std::string row(stride, '\0');
    const std::uint8_t* indices = picture.indices.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const int bit = x * bits;
      row[bit / 8] = static_cast<char>(static_cast<unsigned char>(row[bit / 8]) |
                                       (indices[x] << (8 - bits - bit % 8)));
    }
    out += row;
  }
  return out + profile;
}

// A palette picture without alpha as a palette BMP: its own colours when fitting left it at
// most 256 of them, else an adaptive palette like the PNG rule's.
std::optional<std::string> palette_bmp(const Picture& picture) {
  VImage image = picture.image();
  if (image.bands() != 1 && image.bands() != 3) return std::nullopt;
  std::optional<Indexed> table =
      on_pixels(picture.format(), [&] { return indexed(pixel_bytes(image), image.bands()); });
  if (!table) {
    table = vips_call([&] {
      const UniqueBlob png(image.pngsave_buffer(VImage::option()->set("palette", true)));
      const VImage reduced = VImage::pngload_buffer(png.get());
      return indexed(pixel_bytes(reduced), reduced.bands());
    });
  }
  if (!table) return std::nullopt;
  // A palette's colours are RGB, which only an RGB profile describes.
  const std::string profile =
      profile_space(image) == ProfileSpace::kRgb ? profile_bytes(image) : std::string();
  return palette_bmp_bytes(*table, image.width(), image.height(), profile);
}

}  // namespace

std::string encode_bmp(const Picture& picture) {
  // A palette BMP carries only an RGB profile; ImageMagick's writer carries the others.
  const ProfileSpace profile = profile_space(picture.image());
  if ((picture.mode() == PictureMode::kP || picture.mode() == PictureMode::kBilevel) &&
      (profile == ProfileSpace::kNone || profile == ProfileSpace::kRgb)) {
    if (std::optional<std::string> bmp = palette_bmp(picture)) return std::move(*bmp);
  }
  const VImage image = without_private_metadata(in_eight_bit_colour(picture));
  return saved(picture,
               [&] { return image.magicksave_buffer(VImage::option()->set("format", "bmp")); });
}

}  // namespace trelvo
