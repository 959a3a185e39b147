/*
 * Scales pictures down to a size limit and turns them into RGB or 8-bit samples. Fitting computes
 * the target size, decodes at no less than that, and resamples, with colour multiplied by alpha
 * around the resampling. Conversion brings samples to 8 bits and leaves grey or CMYK profiles
 * before it touches the bands. Results are derived from the source picture, and a picture that
 * needs no change is returned as it is.
 */
#include "picture/picture_fitting.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "picture/pixel_steps.h"

namespace trelvo {

using vips::VImage;

namespace {

// Palette pictures with transparency decode to grey or colour with an alpha band.
bool has_alpha(PictureMode mode, const VImage& image) {
  return mode == PictureMode::kRgba || mode == PictureMode::kLa ||
         (mode == PictureMode::kP && (image.bands() == 2 || image.bands() == 4));
}

}  // namespace

FitSize fit_size(int width, int height, int max_size) {
  // Pictures are never enlarged: a limit of 0 or less, or one that both sides meet, leaves the
  // size alone.
  if (max_size <= 0 || (width <= max_size && height <= max_size)) return {width, height};
  if (width > height) {
    const double ratio = static_cast<double>(max_size) / width;
    // The cast cuts the fraction off, so a very thin picture can lose a side: 3000 x 2 at 1000
    // gives 1000 x 0, which resampled() refuses.
    return {max_size, static_cast<int>(height * ratio)};
  }
  const double ratio = static_cast<double>(max_size) / height;
  return {static_cast<int>(width * ratio), max_size};
}

VImage resampled_samples(VImage image, FitSize target) {
  const VipsBandFormat format = image.format();
  // Whole-number box factors that leave at least twice the target: 4000 to 900 gives 4000 / 1800 =
  // 2, so 2000 columns remain for the Lanczos step to reduce by 2.22.
  const int box_x = std::max(1, image.width() / std::max(1, 2 * target.width));
  const int box_y = std::max(1, image.height() / std::max(1, 2 * target.height));
  if (box_x > 1 || box_y > 1) image = image.shrink(box_x, box_y);
  image = image.reduce(static_cast<double>(image.width()) / target.width,
                       static_cast<double>(image.height()) / target.height,
                       VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
  if (image.width() != target.width || image.height() != target.height) {
    throw ImageError("resampling gave " + std::to_string(image.width()) + " x " +
                     std::to_string(image.height()) + " pixels instead of " +
                     std::to_string(target.width) + " x " + std::to_string(target.height));
  }
  return image.format() != format ? image.cast(format) : image;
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
  // Without this, the hidden colour of transparent pixels would bleed into visible edges. It
  // yields float samples, so the format is noted beforehand and restored after unpremultiply().
  if (alpha) image = image.premultiply();

  image = resampled_samples(image, target);
  if (alpha) image = image.unpremultiply();
  if (image.format() != format) image = image.cast(format);
  // Interpolation makes greys between black and white, so a resized bilevel picture can no longer
  // be called bilevel.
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
      // Must come before the band count is looked at, as the fourth CMYK band is ink and would be
      // dropped as alpha.
      image = cmyk_as_srgb(image);
      break;
    default:
      image = to_eight_bit(image);
      if (grey_with_grey_profile(image)) image = grey_as_srgb(image);
      break;
  }
  // Alpha is the last band of two or four. Dropping it first leaves grey with alpha as one band,
  // which the next step repeats into three.
  if (image.bands() == 2 || image.bands() == 4)
    image = image.extract_band(0, VImage::option()->set("n", image.bands() - 1));
  if (image.bands() == 1) image = VImage::bandjoin(std::vector<VImage>{image, image, image});
  image = image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  // The pixels no longer index a palette. The copy above gives this image its own header, so the
  // source keeps its field.
  vips_image_remove(image.get_image(), "palette-bit-depth");
  return picture.derive(std::move(image), PictureMode::kRgb);
}

}  // namespace

Picture to_rgb(const Picture& picture) {
  return on_pixels(picture.format(), [&] { return rgb_of(picture); });
}

VImage in_eight_bit_colour(const Picture& picture) {
  if (picture.mode() == PictureMode::kCmyk) return to_rgb(picture).image();
  return to_eight_bit(picture.image());
}

}  // namespace trelvo
