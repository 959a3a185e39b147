#include "picture/picture_encoders.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "picture/colour_profile.h"
#include "picture/heif_writer.h"
#include "picture/palette_png.h"
#include "picture/picture_fitting.h"
#include "picture/pixel_steps.h"

namespace trelvo {

using vips::VImage;
using vips::VOption;

namespace {

[[noreturn]] void refuse_mode(PictureMode mode, std::string_view format) {
  throw ImageError("cannot write mode " + std::string(mode_name(mode)) + " as " +
                   std::string(format));
}

// The metadata that the picture's encoders carry.
VImage described(const Picture& picture, const VImage& image) {
  return picture.keeps_metadata() ? with_carried_metadata(image, picture.keeps_rights())
                                  : without_private_metadata(image, picture.keeps_rights());
}

}  // namespace

std::string encode_png(const Picture& picture, std::uint64_t source_bytes, int max_size,
                       int threads) {
  constexpr std::uint64_t PALETTE_THRESHOLD = 300 * 1024;
  const bool reduce = source_bytes > PALETTE_THRESHOLD || max_size > 0;
  const PictureMode mode = picture.mode();
  VImage image = on_pixels(picture.format(),
                           [&] { return described(picture, turned_upright(picture.image())); });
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
  const VImage image =
      described(picture, picture.mode() == PictureMode::kCmyk ? pixels : to_eight_bit(pixels));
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
  VImage image = described(picture, in_eight_bit_colour(picture));
  if (grey_with_grey_profile(image)) image = grey_as_srgb(image);  // WebP is always RGB
  return saved(picture, [&] {
    return image.webpsave_buffer(bare_unless_described(picture)->set("Q", quality));
  });
}

std::string encode_heif(const Picture& picture, int quality, int threads) {
  const VImage image = in_mode_or_rgb(picture, PictureMode::kRgb, PictureMode::kRgba);
  return on_pixels(picture.format(), [&] { return heif_file(image, quality, threads); });
}

std::string encode_heif(const std::vector<Picture>& pictures, int quality, int threads) {
  if (pictures.empty()) throw ImageError("HEIF encoder: no picture to write");
  std::vector<VImage> images;
  for (const Picture& picture : pictures) {
    images.push_back(in_mode_or_rgb(picture, PictureMode::kRgb, PictureMode::kRgba));
  }
  return on_pixels(pictures.front().format(), [&] { return heif_file(images, quality, threads); });
}

namespace {

// `image`, the pixels of `picture`, as a TIFF file in `compression` (CCITT G4 at one bit a
// sample, or JPEG at `quality`), with the metadata and text fields that the picture keeps.
std::string tiff_file(const Picture& picture, VImage image, VipsForeignTiffCompression compression,
                      int quality = 0) {
  image = described(picture, image);
  // libvips' TIFF saver writes a tenth of an IPTC block, which no reader can parse.
  image = image.copy();
  vips_image_remove(image.get_image(), VIPS_META_IPTC_NAME);
  std::string tiff = saved(picture, [&] {
    VOption* options = VImage::option()->set("compression", compression);
    if (compression == VIPS_FOREIGN_TIFF_COMPRESSION_CCITTFAX4) {
      // G4 codes runs from a white line, as fax pages are: min-is-black would start every strip
      // with a change and cost a tenth more.
      options->set("bitdepth", 1)->set("miniswhite", true);
    } else {
      options->set("Q", quality);
    }
    return image.tiffsave_buffer(options);
  });
  // The saver writes none of the source's own text fields: the rights stay with strip_private,
  // and what describes the picture when its metadata are kept.
  std::span<const std::uint16_t> tags;
  if (picture.keeps_metadata()) {
    tags = picture.keeps_rights() ? std::span<const std::uint16_t>(TIFF_DESCRIBING_PUBLIC_TAGS)
                                  : std::span<const std::uint16_t>(TIFF_DESCRIBING_TAGS);
  } else if (picture.keeps_rights()) {
    tags = TIFF_RIGHTS_TAGS;
  }
  const std::vector<TiffText> texts = picture.tiff_source_texts(tags);
  return texts.empty() ? tiff : with_tiff_texts(std::move(tiff), texts);
}

}  // namespace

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
      image = over_white(picture.image());
      if (!grey_with_grey_profile(image))
        image = to_rgb(picture.derive(image, PictureMode::kL)).image();
      break;
    default:
      // The copy holds no alpha: what lay under transparent parts, often black, would show.
      image = to_rgb(picture.derive(
                         over_white(picture.image()),
                         picture.mode() == PictureMode::kRgba ? PictureMode::kRgb : picture.mode()))
                  .image();
      break;
  }
  return tiff_file(picture, image, VIPS_FOREIGN_TIFF_COMPRESSION_JPEG, quality);
}

bool is_bilevel(const Picture& picture) {
  const PictureMode mode = picture.mode();
  const VImage& image = picture.image();
  if ((mode != PictureMode::kL && mode != PictureMode::kBilevel) || image.bands() != 1 ||
      image.format() != VIPS_FORMAT_UCHAR) {
    return false;
  }
  return on_pixels(picture.format(),
                   [&] { return image.hist_find().extract_area(1, 0, 254, 1).max() == 0; });
}

std::string encode_tiff_bilevel(const Picture& picture) {
  return tiff_file(picture, picture.image(), VIPS_FOREIGN_TIFF_COMPRESSION_CCITTFAX4);
}

}  // namespace trelvo
