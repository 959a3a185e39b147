#include "pdf/image_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "pdf/pixmap_samples.h"
#include "picture/picture_fitting.h"
#include "picture/vips_call.h"

namespace trelvo {

using vips::VImage;

namespace {

// Both the original and its replacement are decoded by MuPDF, reduced to this size in their own
// colour space and converted to sRGB by MuPDF, so that what is compared is what a reader shows.
constexpr int CHECK_SIDE = 64;

// Bounds on the difference of the two reductions, in levels of 255. Measured with JPEG at
// quality 20 (the lowest setting): camera photographs fitted to 1280 stay below a mean difference
// of 1.7 and a channel shift of 0.7; small synthetic pictures with hard edges (palette blocks,
// one-bit checkers) that are resampled as well reach a mean of 11 at quality 60 and 15 at
// quality 20, and a shift of 5.2. Colours that JPEG cannot hold (one-pixel stripes of red and
// green) give a mean of 16; a wrong colour space, inverted CMYK or a lost palette shift whole
// channels by tens. Above either bound the original is kept, which costs size, never fidelity.
constexpr double MAX_MEAN_DIFFERENCE = 13.0;

constexpr double MAX_CHANNEL_SHIFT = 6.0;

}  // namespace

FitSize check_size(int width, int height) {
  const FitSize size = fit_size(width, height, CHECK_SIDE);
  return {std::max(size.width, 1), std::max(size.height, 1)};
}

namespace {

// A box shrink and a linear reduction to exactly `size`, in the image's own colour space.
VImage reduced(VImage image, FitSize size) {
  const int box_x = std::max(1, image.width() / (2 * size.width));
  const int box_y = std::max(1, image.height() / (2 * size.height));
  if (box_x > 1 || box_y > 1) image = image.shrink(box_x, box_y);
  if (image.width() != size.width || image.height() != size.height) {
    image = image.reduce(static_cast<double>(image.width()) / size.width,
                         static_cast<double>(image.height()) / size.height,
                         VImage::option()->set("kernel", VIPS_KERNEL_LINEAR));
  }
  image = image.cast(VIPS_FORMAT_UCHAR);
  if (image.width() != size.width || image.height() != size.height) {
    throw ImageError("cannot reduce the image for its check");
  }
  return image;
}

}  // namespace

std::vector<unsigned char> reduced_samples(const VImage& image, FitSize size) {
  std::size_t bytes = 0;
  const std::unique_ptr<void, decltype(&g_free)> pixels(
      reduced(image, size).write_to_memory(&bytes), g_free);
  const auto* begin = static_cast<const unsigned char*>(pixels.get());
  return std::vector<unsigned char>(begin, begin + bytes);
}

CheckView srgb_view(fz_context* ctx, fz_colorspace* colorspace,
                    const std::vector<unsigned char>& samples, FitSize size) {
  const int components =
      mupdf_call(ctx, [&](fz_context* c) { return fz_colorspace_n(c, colorspace); });
  if (samples.size() != static_cast<std::size_t>(size.width) * size.height * components) {
    throw ImageError("cannot reduce the image for its check");
  }
  PixmapRef small(ctx, mupdf_call(ctx, [&](fz_context* c) {
                    return fz_new_pixmap(c, colorspace, size.width, size.height, nullptr, 0);
                  }));
  std::copy(samples.begin(), samples.end(), fz_pixmap_samples(ctx, small.get()));
  PixmapRef rgb(ctx, mupdf_call(ctx, [&](fz_context* c) {
                  return fz_convert_pixmap(c, small.get(), fz_device_rgb(c), nullptr, nullptr,
                                           fz_default_color_params, 0);
                }));
  const unsigned char* out = fz_pixmap_samples(ctx, rgb.get());
  return CheckView(out, out + static_cast<std::size_t>(size.width) * size.height * 3);
}

CheckView reduced_srgb(fz_context* ctx, fz_pixmap* pix, FitSize size) {
  const PixmapLayout layout = layout_of(ctx, pix);
  if (!layout.colorspace) throw ImageError("it has no colour space");
  return srgb_view(
      ctx, mupdf_call(ctx, [&](fz_context* c) { return fz_pixmap_colorspace(c, pix); }),
      reduced_samples(colour_bands(wrap_samples(ctx, pix, layout), layout), size), size);
}

CheckView own_space_view(fz_context* ctx, fz_pixmap* pix, FitSize size) {
  const PixmapLayout layout = layout_of(ctx, pix);
  return reduced_samples(colour_bands(wrap_samples(ctx, pix, layout), layout), size);
}

CheckView reduced_picture(const VImage& picture, FitSize size) {
  const std::vector<unsigned char> samples = reduced_samples(picture, size);
  if (picture.bands() == 3) return samples;
  CheckView view;
  view.reserve(samples.size() * 3);
  for (const unsigned char v : samples) view.insert(view.end(), {v, v, v});
  return view;
}

namespace {

// The image decoded by MuPDF at the smallest scale its decoder offers that still covers `size`.
CheckView decoded_for_check(fz_context* ctx, fz_image* image, FitSize size, bool own_space) {
  PixmapRef pix(ctx, mupdf_call(ctx, [&](fz_context* c) {
                  // The size wanted comes from the matrix that would draw the image; the two
                  // numbers only report what was decoded.
                  fz_matrix ctm =
                      fz_scale(static_cast<float>(size.width), static_cast<float>(size.height));
                  int w = 0;
                  int h = 0;
                  return fz_get_pixmap_from_image(c, image, nullptr, &ctm, &w, &h);
                }));
  return own_space ? own_space_view(ctx, pix.get(), size) : reduced_srgb(ctx, pix.get(), size);
}

struct Difference {
  double mean;   // mean absolute difference over all samples
  double shift;  // largest difference of one channel's mean
};

// Views of `pixels` pixels, of as many components each as their sizes say.
Difference difference(const CheckView& a, const CheckView& b, std::size_t pixels) {
  if (a.size() != b.size() || a.empty() || a.size() % pixels != 0)
    throw ImageError("cannot compare the image for its check");
  const std::size_t components = a.size() / pixels;
  double total = 0;
  std::vector<double> channel(components, 0.0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    total += std::abs(d);
    channel[i % components] += d;
  }
  double shift = 0;
  for (const double sum : channel) {
    shift = std::max(shift, std::abs(sum) / static_cast<double>(pixels));
  }
  return {total / static_cast<double>(a.size()), shift};
}

std::string one_decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

void check_replacement(fz_context* ctx, pdf_document* doc, pdf_obj* ref, const CheckView& reference,
                       FitSize check, bool own_space) {
  // The document's store still holds the image as it was loaded before the replacement.
  mupdf_call(ctx, [&](fz_context* c) { pdf_empty_store(c, doc); });
  ImageRef image(ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_load_image(c, doc, ref); }));
  const Difference diff =
      difference(reference, decoded_for_check(ctx, image.get(), check, own_space),
                 static_cast<std::size_t>(check.width) * check.height);
  if (diff.mean > MAX_MEAN_DIFFERENCE || diff.shift > MAX_CHANNEL_SHIFT) {
    throw ImageError("its re-encoded copy would look different (mean difference " +
                     one_decimal(diff.mean) + ", colour shift " + one_decimal(diff.shift) +
                     " of 255), so it stays as it was");
  }
}

}  // namespace trelvo
