#include "pdf/pdf_images.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/flate_samples.h"
#include "pdf/mupdf_call.h"
#include "pdf/pdf_page_check.h"
#include "pdf/qpdf_call.h"
#include "picture/picture.h"
#include "picture/picture_header.h"
#include "picture/picture_jobs.h"
#include "picture/vips_call.h"
#include "platform/file_io.h"
#include "platform/heap_release.h"

namespace trelvo {
namespace {

using vips::VImage;

// Image object numbers in order of first appearance: pages in document order, and within a page
// the order of the listing. The replacement works on the object itself, so the page that first
// listed a number is not needed afterwards and is not kept.
class XrefPageMap {
 public:
  void add(int xref) {
    if (seen_.insert(xref).second) order_.push_back(xref);
  }
  const std::vector<int>& xrefs() const { return order_; }

 private:
  std::vector<int> order_;
  std::unordered_set<int> seen_;
};

struct XObjectEntry {
  int num;             // 0 for a direct object, which cannot be an image stream
  bool image;          // an image XObject that is a picture, not a stencil mask
  pdf_obj* resources;  // the resources of a form XObject, or null
};

// Lists the image XObjects that `resources` names, in dictionary order; a form XObject's images
// are listed at the place where the form is named. A form is walked once per document: the
// images of a form met on an earlier page are already in the map, and a loop of forms ends.
// Stencil masks are one bit of paint per pixel, which a JPEG cannot carry: they are not listed,
// so the count the route logs is the count it works on.
void list_images(fz_context* ctx, pdf_obj* resources, XrefPageMap& map,
                 std::unordered_set<int>& forms_seen) {
  struct Level {
    pdf_obj* xobjects;
    int count;
    int next;
  };
  std::vector<Level> levels;
  const auto enter = [&](pdf_obj* res) {
    const Level level = mupdf_call(ctx, [&](fz_context* c) {
      pdf_obj* xobjects = pdf_dict_get(c, res, PDF_NAME(XObject));
      return Level{xobjects, pdf_dict_len(c, xobjects), 0};
    });
    if (level.count > 0) levels.push_back(level);
  };
  enter(resources);
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.count) {
      levels.pop_back();
      continue;
    }
    pdf_obj* const xobjects = level.xobjects;
    const int index = level.next++;
    const XObjectEntry entry = mupdf_call(ctx, [&](fz_context* c) {
      pdf_obj* xobject = pdf_dict_get_val(c, xobjects, index);
      pdf_obj* subtype = pdf_dict_get(c, xobject, PDF_NAME(Subtype));
      const bool form = pdf_name_eq(c, subtype, PDF_NAME(Form));
      const bool picture = pdf_name_eq(c, subtype, PDF_NAME(Image)) &&
                           !pdf_dict_get_bool(c, xobject, PDF_NAME(ImageMask));
      return XObjectEntry{pdf_to_num(c, xobject), picture,
                          form ? pdf_dict_get(c, xobject, PDF_NAME(Resources)) : nullptr};
    });
    if (entry.num <= 0) continue;
    if (entry.image) {
      map.add(entry.num);
    } else if (entry.resources != nullptr && forms_seen.insert(entry.num).second) {
      enter(entry.resources);
    }
  }
}

XrefPageMap build_xref_page_map(fz_context* ctx, pdf_document* doc) {
  XrefPageMap map;
  std::unordered_set<int> forms_seen;
  const PageTreeHold tree(ctx, doc);
  const int pages = mupdf_call(ctx, [&](fz_context* c) { return pdf_count_pages(c, doc); });
  for (int i = 0; i < pages; ++i) {
    pdf_obj* resources = mupdf_call(ctx, [&](fz_context* c) {
      return pdf_dict_get_inheritable(c, pdf_lookup_page_obj(c, doc, i), PDF_NAME(Resources));
    });
    list_images(ctx, resources, map, forms_seen);
  }
  return map;
}

struct ImageHeader {
  int width;
  int height;
  bool colorspace;  // a /ColorSpace entry, or JPX data, which may carry its own
};

void check_header(const ImageHeader& header) {
  const auto pixels =
      static_cast<std::uint64_t>(std::max(header.width, 0)) * std::max(header.height, 0);
  if (pixels > MAX_PICTURE_PIXELS) {
    throw ImageError("its size (" + std::to_string(header.width) + " x " +
                     std::to_string(header.height) + " pixels) exceeds the limit of " +
                     std::to_string(MAX_PICTURE_PIXELS) + " pixels");
  }
  // The format requires a colour space here and names no default, so readers differ in what
  // they show; the stored data is left as it is.
  if (!header.colorspace) throw ImageError("it has no colour space");
}

// --- Checking a replacement ----------------------------------------------------------------------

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

FitSize check_size(int width, int height) {
  const FitSize size = fit_size(width, height, CHECK_SIDE);
  return {std::max(size.width, 1), std::max(size.height, 1)};
}

struct PixmapLayout {
  int width;
  int height;
  int components;  // colour components, alpha not counted
  int alpha;
  int stride;
  bool colorspace;
  bool device;  // grey, RGB or CMYK samples, which the picture functions take as they are
};

PixmapLayout layout_of(fz_context* ctx, fz_pixmap* pix) {
  return mupdf_call(ctx, [&](fz_context* c) {
    fz_colorspace* cs = fz_pixmap_colorspace(c, pix);
    const enum fz_colorspace_type type = cs ? fz_colorspace_type(c, cs) : FZ_COLORSPACE_NONE;
    const int components = fz_pixmap_colorants(c, pix);
    const bool device = (type == FZ_COLORSPACE_GRAY && components == 1) ||
                        (type == FZ_COLORSPACE_RGB && components == 3) ||
                        (type == FZ_COLORSPACE_CMYK && components == 4);
    const bool layout_ok = fz_pixmap_components(c, pix) == components + fz_pixmap_alpha(c, pix);
    return PixmapLayout{fz_pixmap_width(c, pix), fz_pixmap_height(c, pix), components,
                        fz_pixmap_alpha(c, pix), fz_pixmap_stride(c, pix), cs != nullptr,
                        device && layout_ok};
  });
}

// The pixmap's samples as an image, without a copy: valid while the pixmap lives.
VImage wrap_samples(fz_context* ctx, fz_pixmap* pix, const PixmapLayout& layout) {
  const int bands = layout.components + layout.alpha;
  if (layout.stride != layout.width * bands) throw ImageError("unexpected sample layout");
  unsigned char* samples = fz_pixmap_samples(ctx, pix);
  return VImage::new_from_memory(samples, static_cast<std::size_t>(layout.stride) * layout.height,
                                 layout.width, layout.height, bands, VIPS_FORMAT_UCHAR);
}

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

// The colour bands of a pixmap's samples. MuPDF keeps colours with alpha premultiplied, which a
// copy without the alpha would show darkened.
VImage colour_bands(const VImage& samples, const PixmapLayout& layout) {
  if (layout.alpha == 0) return samples;
  return samples.unpremultiply()
      .extract_band(0, VImage::option()->set("n", layout.components))
      .cast(VIPS_FORMAT_UCHAR);
}

// A small sRGB view of an image for the check: 8-bit samples, three per pixel, row after row.
// Plain memory, since comparing views this small costs less in a loop than in image pipelines.
using CheckView = std::vector<unsigned char>;

// An image's samples reduced to exactly `size`.
std::vector<unsigned char> reduced_samples(const VImage& image, FitSize size) {
  std::size_t bytes = 0;
  const std::unique_ptr<void, decltype(&g_free)> pixels(
      reduced(image, size).write_to_memory(&bytes), g_free);
  const auto* begin = static_cast<const unsigned char*>(pixels.get());
  return std::vector<unsigned char>(begin, begin + bytes);
}

// Samples already reduced to exactly `size` in `colorspace`, converted to sRGB with MuPDF's
// colour management.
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

// Reduces `pix` to exactly `size` in its own colour space (alpha dropped) and converts the
// reduction to sRGB.
CheckView reduced_srgb(fz_context* ctx, fz_pixmap* pix, FitSize size) {
  const PixmapLayout layout = layout_of(ctx, pix);
  if (!layout.colorspace) throw ImageError("it has no colour space");
  return srgb_view(
      ctx, mupdf_call(ctx, [&](fz_context* c) { return fz_pixmap_colorspace(c, pix); }),
      reduced_samples(colour_bands(wrap_samples(ctx, pix, layout), layout), size), size);
}

// A grey or RGB picture reduced to exactly `size`, as sRGB.
CheckView reduced_picture(const VImage& picture, FitSize size) {
  const std::vector<unsigned char> samples = reduced_samples(picture, size);
  if (picture.bands() == 3) return samples;
  CheckView view;
  view.reserve(samples.size() * 3);
  for (const unsigned char v : samples) view.insert(view.end(), {v, v, v});
  return view;
}

// The image decoded by MuPDF at the smallest scale its decoder offers that still covers `size`.
CheckView decoded_for_check(fz_context* ctx, fz_image* image, FitSize size) {
  PixmapRef pix(ctx, mupdf_call(ctx, [&](fz_context* c) {
                  // The size wanted comes from the matrix that would draw the image; the two
                  // numbers only report what was decoded.
                  fz_matrix ctm =
                      fz_scale(static_cast<float>(size.width), static_cast<float>(size.height));
                  int w = 0;
                  int h = 0;
                  return fz_get_pixmap_from_image(c, image, nullptr, &ctm, &w, &h);
                }));
  return reduced_srgb(ctx, pix.get(), size);
}

struct Difference {
  double mean;   // mean absolute difference over all samples
  double shift;  // largest difference of one channel's mean
};

Difference difference(const CheckView& a, const CheckView& b) {
  if (a.size() != b.size() || a.empty()) throw ImageError("cannot compare the image for its check");
  double total = 0;
  double channel[3] = {0, 0, 0};
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    total += std::abs(d);
    channel[i % 3] += d;
  }
  const double pixels = static_cast<double>(a.size() / 3);
  double shift = 0;
  for (const double sum : channel) shift = std::max(shift, std::abs(sum) / pixels);
  return {total / static_cast<double>(a.size()), shift};
}

std::string one_decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// --- Extracting and re-encoding ----------------------------------------------------------------

// What the replacement needs to know about the original besides its new data.
struct Original {
  // Components of the colour space the samples are in when that is the image's own (after
  // expanding a palette); 0 when MuPDF converted them to RGB.
  int source_components = 0;
  // The image's transparency from a colour key or from JPX data, one byte per pixel at the
  // decoded size; empty when there is none.
  std::string alpha;
  int alpha_width = 0;
  int alpha_height = 0;
  // The original as the check sees it. For a stored grey or RGB JPEG, which libjpeg decodes for
  // MuPDF as for the picture functions, the fitted pixels about to be encoded serve.
  CheckView reference;
};

// The samples of an image as a picture, with what the replacement needs to know about them.
struct Extracted {
  Picture picture;
  Original original;
  // Owns the samples the picture reads, when they are MuPDF's.
  PixmapRef pixmap;
};

// The stored bytes, when they are a JPEG file that means exactly what the image shows: grey or
// RGB, no decode array, no colour key, no colour transform of the PDF's own.
std::optional<std::string_view> stored_jpeg(fz_context* ctx, fz_image* image) {
  fz_buffer* jpeg = mupdf_call(ctx, [&](fz_context* c) -> fz_buffer* {
    fz_compressed_buffer* stored = fz_compressed_image_buffer(c, image);
    if (stored == nullptr || stored->params.type != FZ_IMAGE_JPEG ||
        stored->params.u.jpeg.color_transform != -1 || image->use_decode || image->use_colorkey ||
        image->colorspace == nullptr) {
      return nullptr;
    }
    const enum fz_colorspace_type type = fz_colorspace_type(c, image->colorspace);
    const int n = fz_colorspace_n(c, image->colorspace);
    if (!((type == FZ_COLORSPACE_GRAY && n == 1) || (type == FZ_COLORSPACE_RGB && n == 3))) {
      return nullptr;
    }
    return stored->buffer;
  });
  if (jpeg == nullptr) return std::nullopt;
  return buffer_bytes(ctx, jpeg);
}

// Whether the image's colours are stored premultiplied with its soft mask against a matte colour,
// which only MuPDF's decoder takes out again. Runs inside mupdf_call().
bool has_matte(fz_context* c, pdf_obj* dict) {
  pdf_obj* smask = pdf_dict_get(c, dict, PDF_NAME(SMask));
  return pdf_is_stream(c, smask) && pdf_is_array(c, pdf_dict_get(c, smask, PDF_NAME(Matte)));
}

// The device space an image's samples are in as they are stored, or null when MuPDF's decoder is
// needed for them: another colour space, bit depth or filter, a decode array, a colour key or a
// matte. Runs inside mupdf_call().
fz_colorspace* plain_samples_space(fz_context* c, pdf_obj* dict) {
  pdf_obj* filter = pdf_dict_get(c, dict, PDF_NAME(Filter));
  if (pdf_is_array(c, filter) && pdf_array_len(c, filter) == 1)
    filter = pdf_array_get(c, filter, 0);
  if (filter != nullptr && !pdf_name_eq(c, filter, PDF_NAME(FlateDecode))) return nullptr;
  if (pdf_dict_get_int(c, dict, PDF_NAME(BitsPerComponent)) != 8 ||
      pdf_dict_get(c, dict, PDF_NAME(Decode)) != nullptr ||
      pdf_is_array(c, pdf_dict_get(c, dict, PDF_NAME(Mask))) ||
      pdf_dict_get(c, dict, PDF_NAME(SMaskInData)) != nullptr || has_matte(c, dict)) {
    return nullptr;
  }
  pdf_obj* cs = pdf_dict_get(c, dict, PDF_NAME(ColorSpace));
  if (pdf_name_eq(c, cs, PDF_NAME(DeviceGray))) return fz_device_gray(c);
  if (pdf_name_eq(c, cs, PDF_NAME(DeviceRGB))) return fz_device_rgb(c);
  if (pdf_name_eq(c, cs, PDF_NAME(DeviceCMYK))) return fz_device_cmyk(c);
  return nullptr;
}

// 8-bit device samples behind Flate read straight into one pixmap, or null when MuPDF's decoder
// is needed. MuPDF's decoder holds the inflated bytes and the pixmap at once, twice the pixels,
// which for the largest images is gigabytes. Runs inside mupdf_call().
fz_pixmap* read_plain_samples(fz_context* c, pdf_document* doc, pdf_obj* dict) {
  fz_colorspace* cs = plain_samples_space(c, dict);
  if (cs == nullptr) return nullptr;
  const int width = pdf_dict_get_int(c, dict, PDF_NAME(Width));
  const int height = pdf_dict_get_int(c, dict, PDF_NAME(Height));
  fz_pixmap* pix = fz_new_pixmap(c, cs, width, height, nullptr, 0);
  fz_stream* stm = nullptr;
  fz_var(stm);
  fz_try(c) {
    stm = pdf_open_stream_number(c, doc, pdf_to_num(c, dict));
    const std::size_t wanted = static_cast<std::size_t>(fz_pixmap_stride(c, pix)) * height;
    if (fz_read(c, stm, fz_pixmap_samples(c, pix), wanted) < wanted) {
      fz_throw(c, FZ_ERROR_GENERIC, "its data end before its last row");
    }
  }
  fz_always(c) { fz_drop_stream(c, stm); }
  fz_catch(c) {
    fz_drop_pixmap(c, pix);
    fz_rethrow(c);
  }
  return pix;
}

// Flate data as stored, for a job to decode without MuPDF.
struct StoredFlate {
  std::string_view data;  // held by the image the route keeps until the job has ended
  FlateLayout layout;
};

// The stored data of an image whose samples are plain 8-bit device samples behind Flate alone,
// with no predictor or PNG's own row filters; nothing otherwise.
std::optional<StoredFlate> stored_flate(fz_context* ctx, pdf_obj* dict, fz_image* image) {
  struct Found {
    fz_buffer* buffer;
    FlateLayout layout;
  };
  const Found found = mupdf_call(ctx, [&](fz_context* c) -> Found {
    fz_colorspace* cs = plain_samples_space(c, dict);
    fz_compressed_buffer* stored = fz_compressed_image_buffer(c, image);
    if (cs == nullptr || stored == nullptr || stored->params.type != FZ_IMAGE_FLATE) return {};
    const int width = pdf_dict_get_int(c, dict, PDF_NAME(Width));
    const int components = fz_colorspace_n(c, cs);
    const auto& flate = stored->params.u.flate;
    const bool png_rows = flate.predictor >= 10 && flate.predictor <= 15 &&
                          flate.colors == components && flate.columns == width && flate.bpc == 8;
    if (flate.predictor > 1 && !png_rows) return {};
    return Found{stored->buffer,
                 {width, pdf_dict_get_int(c, dict, PDF_NAME(Height)), components, png_rows}};
  });
  if (found.buffer == nullptr) return std::nullopt;
  return StoredFlate{buffer_bytes(ctx, found.buffer), found.layout};
}

// Samples of a device space (grey, RGB or CMYK by their number of components) as a picture.
Picture device_picture(const VImage& samples, int components) {
  const VipsInterpretation interpretation = components == 1   ? VIPS_INTERPRETATION_B_W
                                            : components == 4 ? VIPS_INTERPRETATION_CMYK
                                                              : VIPS_INTERPRETATION_sRGB;
  return Picture::from_pixels(
      samples.copy(VImage::option()->set("interpretation", interpretation)));
}

// The samples MuPDF decodes (decode array, palette, bit depth and colour key applied), handed to
// the picture functions where they lie. Damaged data that MuPDF only warns about (and pads or
// cuts short) fails, as it does for picture files.
Extracted decode_samples(MupdfContext& context, pdf_document* doc, pdf_obj* ref, fz_image* image,
                         FitSize check) {
  fz_context* const ctx = context.get();
  PixmapRef pixmap(ctx, mupdf_call(ctx, [&](fz_context* c) {
                     fz_pixmap* plain = read_plain_samples(c, doc, ref);
                     return plain != nullptr ? plain
                                             : fz_get_pixmap_from_image(c, image, nullptr, nullptr,
                                                                        nullptr, nullptr);
                   }));
  if (context.warning_count() > 0) {
    throw MupdfError(context.memory_refused() ? memory_refusal_message()
                                              : std::string(context.last_warning()));
  }
  PixmapLayout layout = layout_of(ctx, pixmap.get());
  if (!layout.colorspace) throw ImageError("it has no colour space");
  CheckView reference = reduced_srgb(ctx, pixmap.get(), check);
  const bool converted = !layout.device;
  if (converted) {
    pixmap = PixmapRef(ctx, mupdf_call(ctx, [&](fz_context* c) {
                         return fz_convert_pixmap(c, pixmap.get(), fz_device_rgb(c), nullptr,
                                                  nullptr, fz_default_color_params, 1);
                       }));
    layout = layout_of(ctx, pixmap.get());
  }

  const VImage samples = wrap_samples(ctx, pixmap.get(), layout);
  std::string alpha;
  if (layout.alpha != 0) {
    const VImage band = samples[layout.components];
    if (band.min() < 255) {
      std::size_t size = 0;
      const std::unique_ptr<void, decltype(&g_free)> bytes(band.write_to_memory(&size), g_free);
      alpha.assign(static_cast<const char*>(bytes.get()), size);
    }
  }
  const VImage colours = colour_bands(samples, layout);
  Picture picture = device_picture(colours, layout.components);
  return Extracted{std::move(picture),
                   Original{converted ? 0 : layout.components, std::move(alpha), layout.width,
                            layout.height, std::move(reference)},
                   std::move(pixmap)};
}

// The step of the route between extraction and replacement: alpha and palettes go, the picture
// is fitted and encoded.
Picture prepared(const Picture& picture, int max_size) {
  const PictureMode mode = picture.mode();
  if (mode == PictureMode::kRgba || mode == PictureMode::kP || mode == PictureMode::kLa) {
    return resize_if_needed(to_rgb(picture), max_size);
  }
  return resize_if_needed(picture, max_size);
}

// An image re-encoded, as plain values that may come from another thread.
struct Encoded {
  std::string jpeg;
  int width = 0;
  int height = 0;
  PictureMode mode = PictureMode::kRgb;
  // Set when the job decoded a stored JPEG itself.
  std::optional<Original> original;
  // The stored JPEG decodes to other components than the image's colour space has, or the
  // stored Flate data are not plainly well formed, so MuPDF must decode the image instead.
  bool needs_decoding = false;
  // Set when the job decoded stored Flate data: the check's view in the image's own device
  // space, which only MuPDF turns into sRGB.
  std::optional<std::vector<unsigned char>> device_reference;
};

// Fits and encodes `source`; with `reference`, also the view of the fitted pixels for the check.
Encoded encoded(const Picture& source, bool reference, const CompressSettings& settings,
                FitSize check) {
  Picture picture = prepared(source, settings.max_size);
  Encoded out;
  if (reference) {
    // Held in memory once, so that the reference and the encoder do not decode it twice.
    picture = picture.derive(picture.image().copy_memory(), picture.mode());
    out.original = Original{};
    out.original->reference = reduced_picture(picture.image(), check);
  }
  out.jpeg = encode_jpeg(picture, settings.quality);
  out.width = picture.width();
  out.height = picture.height();
  out.mode = picture.mode();
  return out;
}

// A stored JPEG decoded by the picture functions, when its samples are what the image shows.
Encoded encoded_stored_jpeg(std::string_view jpeg, int expected_components,
                            const CompressSettings& settings, FitSize check) {
  const Picture picture = Picture::open_memory(jpeg);
  const int components = picture.mode() == PictureMode::kL     ? 1
                         : picture.mode() == PictureMode::kRgb ? 3
                                                               : 0;
  if (components != expected_components) {
    Encoded out;
    out.needs_decoding = true;
    return out;
  }
  Encoded out = encoded(picture, true, settings, check);
  out.original->source_components = components;
  return out;
}

// Stored Flate data decoded here, or marked for MuPDF's decoder when they are not plainly well
// formed, so that damaged data fail as MuPDF has them fail.
Encoded encoded_stored_flate(const StoredFlate& flate, const CompressSettings& settings,
                             FitSize check) {
  std::optional<std::vector<unsigned char>> samples = flate_samples(flate.data, flate.layout);
  if (!samples) {
    Encoded out;
    out.needs_decoding = true;
    return out;
  }
  const FlateLayout& layout = flate.layout;
  const VImage image = VImage::new_from_memory(samples->data(), samples->size(), layout.width,
                                               layout.height, layout.components, VIPS_FORMAT_UCHAR);
  Encoded out = encoded(device_picture(image, layout.components), false, settings, check);
  out.device_reference = reduced_samples(image, check);
  out.original = Original{layout.components, {}, layout.width, layout.height, {}};
  return out;
}

int jpeg_components(PictureMode mode) {
  switch (mode) {
    case PictureMode::kCmyk:
      return 4;
    case PictureMode::kRgb:
      return 3;
    default:
      return 1;
  }
}

// The image's own ICC colour space (or a palette's ICC base) when the new samples are in it;
// null otherwise, and then a device space is named.
pdf_obj* own_icc_colorspace(fz_context* c, pdf_obj* dict, int components) {
  pdf_obj* cs = pdf_dict_get(c, dict, PDF_NAME(ColorSpace));
  if (pdf_is_array(c, cs) && pdf_name_eq(c, pdf_array_get(c, cs, 0), PDF_NAME(Indexed))) {
    cs = pdf_array_get(c, cs, 1);
  }
  if (!pdf_is_array(c, cs) || !pdf_name_eq(c, pdf_array_get(c, cs, 0), PDF_NAME(ICCBased))) {
    return nullptr;
  }
  return pdf_dict_get_int(c, pdf_array_get(c, cs, 1), PDF_NAME(N)) == components ? cs : nullptr;
}

// An image object as it was stored: its dictionary and its data, decrypted but not decoded.
class StoredImage {
 public:
  StoredImage(fz_context* ctx, pdf_document* doc, pdf_obj* ref)
      : dict_(ctx, mupdf_call(ctx,
                              [&](fz_context* c) {
                                return pdf_deep_copy_obj(c, pdf_resolve_indirect(c, ref));
                              })),
        data_(ctx, mupdf_call(ctx, [&](fz_context* c) {
                return pdf_load_raw_stream_number(c, doc, pdf_to_num(c, ref));
              })) {}

  // Puts the stored dictionary and data back into the object.
  void restore(fz_context* ctx, pdf_document* doc, pdf_obj* ref) const {
    mupdf_call(ctx, [&](fz_context* c) {
      pdf_update_stream(c, doc, ref, data_.get(), 1);
      while (pdf_dict_len(c, ref) > 0) pdf_dict_del(c, ref, pdf_dict_get_key(c, ref, 0));
      for (int i = 0; i < pdf_dict_len(c, dict_.get()); ++i) {
        pdf_dict_put(c, ref, pdf_dict_get_key(c, dict_.get(), i),
                     pdf_dict_get_val(c, dict_.get(), i));
      }
      pdf_dict_put_int(c, ref, PDF_NAME(Length),
                       static_cast<std::int64_t>(fz_buffer_storage(c, data_.get(), nullptr)));
    });
  }

 private:
  PdfObjRef dict_;
  BufferRef data_;
};

// Puts the JPEG data into the image object, which keeps its number, so that every page and form
// that draws it shows the new picture in the same place. A soft mask and a stencil mask stay:
// PDF maps masks onto the unit square, whatever their pixel size.
void replace_image(fz_context* ctx, pdf_document* doc, pdf_obj* ref, const Encoded& encoded,
                   const Original& extracted) {
  const std::string& jpeg = encoded.jpeg;
  BufferRef data(ctx, mupdf_call(ctx, [&](fz_context* c) {
                   return fz_new_buffer_from_copied_data(
                       c, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
                 }));
  BufferRef alpha;
  PdfObjRef mask_dict;
  if (!extracted.alpha.empty()) {
    alpha = BufferRef(ctx, mupdf_call(ctx, [&](fz_context* c) {
                        return fz_new_buffer_from_copied_data(
                            c, reinterpret_cast<const unsigned char*>(extracted.alpha.data()),
                            extracted.alpha.size());
                      }));
    mask_dict =
        PdfObjRef(ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_new_dict(c, doc, 6); }));
    mupdf_call(ctx, [&](fz_context* c) {
      pdf_dict_put(c, mask_dict.get(), PDF_NAME(Type), PDF_NAME(XObject));
      pdf_dict_put(c, mask_dict.get(), PDF_NAME(Subtype), PDF_NAME(Image));
      pdf_dict_put_int(c, mask_dict.get(), PDF_NAME(Width), extracted.alpha_width);
      pdf_dict_put_int(c, mask_dict.get(), PDF_NAME(Height), extracted.alpha_height);
      pdf_dict_put(c, mask_dict.get(), PDF_NAME(ColorSpace), PDF_NAME(DeviceGray));
      pdf_dict_put_int(c, mask_dict.get(), PDF_NAME(BitsPerComponent), 8);
    });
  }
  // The new colours are no longer premultiplied: the image gets a soft mask without the matte,
  // and the one it had stays as it was for any other image that uses it.
  BufferRef matte_mask_data;
  PdfObjRef matte_free_dict;
  if (mupdf_call(ctx, [&](fz_context* c) { return has_matte(c, ref); })) {
    matte_mask_data =
        BufferRef(ctx, mupdf_call(ctx, [&](fz_context* c) {
                    return pdf_load_raw_stream(c, pdf_dict_get(c, ref, PDF_NAME(SMask)));
                  }));
    matte_free_dict = PdfObjRef(ctx, mupdf_call(ctx, [&](fz_context* c) {
                                  return pdf_copy_dict(c, pdf_dict_get(c, ref, PDF_NAME(SMask)));
                                }));
    mupdf_call(ctx,
               [&](fz_context* c) { pdf_dict_del(c, matte_free_dict.get(), PDF_NAME(Matte)); });
  }
  const int width = encoded.width;
  const int height = encoded.height;
  const int components = jpeg_components(encoded.mode);
  const bool keep_icc = extracted.source_components == components;

  mupdf_call(ctx, [&](fz_context* c) {
    pdf_obj* icc = keep_icc ? own_icc_colorspace(c, ref, components) : nullptr;
    if (icc != nullptr) {
      pdf_dict_put(c, ref, PDF_NAME(ColorSpace), icc);
    } else {
      pdf_dict_put(c, ref, PDF_NAME(ColorSpace),
                   components == 4   ? PDF_NAME(DeviceCMYK)
                   : components == 3 ? PDF_NAME(DeviceRGB)
                                     : PDF_NAME(DeviceGray));
    }
    pdf_update_stream(c, doc, ref, data.get(), 1);
    pdf_dict_put(c, ref, PDF_NAME(Filter), PDF_NAME(DCTDecode));
    pdf_dict_put_int(c, ref, PDF_NAME(Width), width);
    pdf_dict_put_int(c, ref, PDF_NAME(Height), height);
    pdf_dict_put_int(c, ref, PDF_NAME(BitsPerComponent), 8);
    pdf_dict_del(c, ref, PDF_NAME(DecodeParms));
    pdf_dict_del(c, ref, PDF_NAME(DL));
    pdf_dict_del(c, ref, PDF_NAME(SMaskInData));
    // The JPEG encoder writes CMYK the way Adobe does, inverted.
    if (components == 4) {
      pdf_obj* decode = pdf_dict_put_array(c, ref, PDF_NAME(Decode), 8);
      for (int i = 0; i < 4; ++i) {
        pdf_array_push_int(c, decode, 1);
        pdf_array_push_int(c, decode, 0);
      }
    } else {
      pdf_dict_del(c, ref, PDF_NAME(Decode));
    }
    // A colour key cannot survive lossy data; its transparency moves into a soft mask.
    if (pdf_is_array(c, pdf_dict_get(c, ref, PDF_NAME(Mask)))) {
      pdf_dict_del(c, ref, PDF_NAME(Mask));
    }
    if (matte_free_dict) {
      pdf_dict_put_drop(c, ref, PDF_NAME(SMask),
                        pdf_add_stream(c, doc, matte_mask_data.get(), matte_free_dict.get(), 1));
    }
    if (!pdf_is_stream(c, pdf_dict_get(c, ref, PDF_NAME(SMask))) && mask_dict) {
      pdf_dict_put_drop(c, ref, PDF_NAME(SMask),
                        pdf_add_stream(c, doc, alpha.get(), mask_dict.get(), 0));
    }
  });
}

// Decodes the object again as a reader would and compares it with the original.
void check_replacement(fz_context* ctx, pdf_document* doc, pdf_obj* ref, const Original& extracted,
                       FitSize check) {
  // The document's store still holds the image as it was loaded before the replacement.
  mupdf_call(ctx, [&](fz_context* c) { pdf_empty_store(c, doc); });
  ImageRef image(ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_load_image(c, doc, ref); }));
  const Difference diff =
      difference(extracted.reference, decoded_for_check(ctx, image.get(), check));
  if (diff.mean > MAX_MEAN_DIFFERENCE || diff.shift > MAX_CHANNEL_SHIFT) {
    throw ImageError("its JPEG copy would look different (mean difference " +
                     one_decimal(diff.mean) + ", colour shift " + one_decimal(diff.shift) +
                     " of 255), so it stays as it was");
  }
}

// --- Images side by side -------------------------------------------------------------------------

// Runs work on the route's own thread while jobs may run on others: libvips' errors come out
// cleaned, and a tile that failed in a worker thread fails the work. `work` must leave the
// document as it found it, since it runs again alone when libvips reported anything meanwhile.
template <class F>
auto beside_jobs(F&& work) {
  return vips_job([&] { return vips_call(work); });
}

// The objects an image's outcome depends on (its own, its soft mask and its mask) and those its
// replacement changes (its own).
struct ImageObjects {
  std::vector<int> reads;
  std::vector<int> writes;
  // What its re-encoding is estimated to hold.
  std::uint64_t bytes;
};

// Enough of a stored JPEG's start to hold its frame and first scan header behind the usual
// metadata, and of a JPX's for its codestream header; a header further in leaves the image
// estimated as MuPDF's pixmap.
constexpr std::size_t JPEG_HEAD_BYTES = 64 << 10;
// What OpenJPEG's samples and MuPDF's pixmap of a JPX may hold together.
constexpr std::uint64_t MAX_JPX_DECODE_BYTES = 768ull << 20;

// The first JPEG_HEAD_BYTES of the image's stored data when its one filter is `filter`; empty
// otherwise.
std::string stored_head(fz_context* ctx, pdf_document* doc, pdf_obj* dict, pdf_obj* filter) {
  StreamRef stream(ctx, mupdf_call(ctx, [&](fz_context* c) -> fz_stream* {
                     pdf_obj* own = pdf_dict_get(c, dict, PDF_NAME(Filter));
                     if (pdf_is_array(c, own) && pdf_array_len(c, own) == 1)
                       own = pdf_array_get(c, own, 0);
                     if (!pdf_name_eq(c, own, filter)) return nullptr;
                     return pdf_open_raw_stream_number(c, doc, pdf_to_num(c, dict));
                   }));
  if (!stream) return {};
  std::string head(JPEG_HEAD_BYTES, '\0');
  head.resize(mupdf_call(ctx, [&](fz_context* c) {
    return fz_read(c, stream.get(), reinterpret_cast<unsigned char*>(head.data()), head.size());
  }));
  return head;
}

// The first bytes of the image's data when they are a JPEG file that the picture functions
// decode: DCT alone, without a matte; empty otherwise.
std::string stored_jpeg_head(fz_context* ctx, pdf_document* doc, pdf_obj* dict) {
  if (mupdf_call(ctx, [&](fz_context* c) { return has_matte(c, dict); })) return {};
  return stored_head(ctx, doc, dict, PDF_NAME(DCTDecode));
}

// OpenJPEG decodes a JPX whole, four bytes a sample, before MuPDF copies it into a pixmap of one
// byte a sample, and MuPDF loads a JPX as soon as the image is loaded; its size is therefore
// checked from its codestream header first. Data without a header that can be read are left to
// MuPDF to refuse.
void check_jpx_size(fz_context* ctx, pdf_document* doc, pdf_obj* dict) {
  const std::optional<JpxSize> size = jpx_size(stored_head(ctx, doc, dict, PDF_NAME(JPXDecode)));
  if (!size) return;
  // In floating point: 32-bit sides and 16-bit component counts can pass 64 bits together.
  const double bytes = static_cast<double>(size->width) * static_cast<double>(size->height) *
                       static_cast<double>(size->components) * 5;
  if (bytes > static_cast<double>(MAX_JPX_DECODE_BYTES)) {
    throw ImageError("decoding its JPEG 2000 data of " + std::to_string(size->width) + " x " +
                     std::to_string(size->height) + " pixels would hold " +
                     std::to_string(static_cast<std::uint64_t>(bytes / (1 << 20))) +
                     " MiB at once, over the limit of " +
                     std::to_string(MAX_JPX_DECODE_BYTES >> 20) + " MiB");
  }
}

// A stored JPEG that the picture functions decode is estimated from its header; samples that
// MuPDF decodes are held as a pixmap of up to four bytes a pixel while their job runs.
ImageObjects image_objects(fz_context* ctx, pdf_document* doc, int xref, int max_size) {
  struct Numbers {
    int smask;
    int mask;
    std::uint64_t pixels;
  };
  PdfObjRef ref(ctx,
                mupdf_call(ctx, [&](fz_context* c) { return pdf_new_indirect(c, doc, xref, 0); }));
  const Numbers numbers = mupdf_call(ctx, [&](fz_context* c) {
    const auto side = [&](pdf_obj* key) {
      return static_cast<std::uint64_t>(std::max(0, pdf_dict_get_int(c, ref.get(), key)));
    };
    return Numbers{pdf_to_num(c, pdf_dict_get(c, ref.get(), PDF_NAME(SMask))),
                   pdf_to_num(c, pdf_dict_get(c, ref.get(), PDF_NAME(Mask))),
                   side(PDF_NAME(Width)) * side(PDF_NAME(Height))};
  });
  ImageObjects objects{{xref}, {xref}, PICTURE_JOBS_MEMORY_BUDGET};
  if (numbers.smask > 0) objects.reads.push_back(numbers.smask);
  if (numbers.mask > 0) objects.reads.push_back(numbers.mask);
  const std::optional<std::uint64_t> jpeg_estimate =
      reencoding_bytes_estimate(stored_jpeg_head(ctx, doc, ref.get()), max_size);
  if (jpeg_estimate) {
    objects.bytes = std::min(*jpeg_estimate, PICTURE_JOBS_MEMORY_BUDGET);
  } else if (numbers.pixels <= PICTURE_JOBS_MEMORY_BUDGET / 4) {
    objects.bytes = numbers.pixels * 4;
  }
  return objects;
}

// An image read ahead of its turn and handed to a job, or one that failed before it could be.
struct Staged {
  int xref = 0;
  FitSize check{};
  std::vector<int> writes;
  std::function<Encoded()> job;
  std::exception_ptr failure;
  // For samples that MuPDF decoded: what the replacement needs of the original, and the pixmap
  // that the job reads. A stored JPEG's job decodes it and tells these itself.
  std::optional<Original> original;
  PixmapRef pixmap;
  // For a stored JPEG: the image whose stored bytes the job reads where MuPDF holds them.
  ImageRef stored;
};

// Reads the images in map order on this thread, which alone touches the document, hands their
// decoding and encoding to jobs, and replaces them in the same order as the jobs end. An image is
// read only once every earlier image whose replacement changes what it reads is replaced, so
// copies and log lines are the same however far ahead it reads.
class ImagePipeline {
 public:
  ImagePipeline(MupdfContext& context, pdf_document* doc, const CompressSettings& settings,
                std::function<void(const std::string&)> say, int threads, std::size_t images)
      : context_(context),
        doc_(doc),
        settings_(settings),
        say_(std::move(say)),
        jobs_(threads, images) {}

  void add(int xref) {
    ImageObjects objects{{xref}, {xref}, PICTURE_JOBS_MEMORY_BUDGET};
    try {
      objects = image_objects(context_.get(), doc_, xref, settings_.max_size);
    } catch (const MupdfError&) {
      // The image cannot be read; its own reading fails it in its turn.
    }
    while (changes_any(objects.reads)) finish_oldest();
    while (!jobs_.has_room(objects.bytes)) finish_oldest();
    Staged staged;
    try {
      staged = beside_jobs([&] { return stage(xref); });
    } catch (...) {
      staged.failure = std::current_exception();
    }
    staged.xref = xref;
    staged.writes = objects.writes;
    if (staged.job) jobs_.submit(std::move(staged.job), objects.bytes);
    staged_.push_back(std::move(staged));
  }

  void finish() {
    while (!staged_.empty()) finish_oldest();
  }

 private:
  bool changes_any(const std::vector<int>& objects) const {
    return std::any_of(staged_.begin(), staged_.end(), [&](const Staged& staged) {
      return std::find_first_of(staged.writes.begin(), staged.writes.end(), objects.begin(),
                                objects.end()) != staged.writes.end();
    });
  }

  // The image's header checked and its samples extracted, and the job that encodes them.
  Staged stage(int xref) {
    fz_context* const ctx = context_.get();
    PdfObjRef ref(
        ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_new_indirect(c, doc_, xref, 0); }));
    const ImageHeader header = mupdf_call(ctx, [&](fz_context* c) {
      const bool jpx = pdf_is_jpx_image(c, ref.get());
      return ImageHeader{pdf_dict_get_int(c, ref.get(), PDF_NAME(Width)),
                         pdf_dict_get_int(c, ref.get(), PDF_NAME(Height)),
                         jpx || pdf_dict_get(c, ref.get(), PDF_NAME(ColorSpace)) != nullptr};
    });
    check_header(header);
    check_jpx_size(ctx, doc_, ref.get());
    Staged staged;
    staged.check = check_size(header.width, header.height);

    context_.reset_warnings();
    ImageRef image(
        ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_load_image(c, doc_, ref.get()); }));
    const bool matte = mupdf_call(ctx, [&](fz_context* c) { return has_matte(c, ref.get()); });
    const std::optional<std::string_view> jpeg =
        matte ? std::nullopt : stored_jpeg(ctx, image.get());
    if (jpeg) {
      const int expected = mupdf_call(
          ctx, [&](fz_context* c) { return fz_colorspace_n(c, image.get()->colorspace); });
      staged.job = [bytes = *jpeg, expected, settings = settings_, check = staged.check] {
        return vips_call([&] { return encoded_stored_jpeg(bytes, expected, settings, check); });
      };
      staged.stored = std::move(image);
      return staged;
    }
    const std::optional<StoredFlate> flate =
        context_.warning_count() == 0 ? stored_flate(ctx, ref.get(), image.get()) : std::nullopt;
    if (flate) {
      staged.job = [flate = *flate, settings = settings_, check = staged.check] {
        return vips_call([&] { return encoded_stored_flate(flate, settings, check); });
      };
      staged.stored = std::move(image);
      return staged;
    }
    Extracted extracted = decode_samples(context_, doc_, ref.get(), image.get(), staged.check);
    staged.original = std::move(extracted.original);
    staged.pixmap = std::move(extracted.pixmap);
    staged.job = [picture = extracted.picture, settings = settings_, check = staged.check] {
      return vips_call([&] { return encoded(picture, false, settings, check); });
    };
    return staged;
  }

  // A stored JPEG whose own decoding does not serve, decoded by MuPDF and encoded here.
  Encoded decoded_here(Staged& staged) {
    return beside_jobs([&] {
      fz_context* const ctx = context_.get();
      PdfObjRef ref(ctx, mupdf_call(ctx, [&](fz_context* c) {
                      return pdf_new_indirect(c, doc_, staged.xref, 0);
                    }));
      context_.reset_warnings();
      ImageRef image(
          ctx, mupdf_call(ctx, [&](fz_context* c) { return pdf_load_image(c, doc_, ref.get()); }));
      Extracted extracted = decode_samples(context_, doc_, ref.get(), image.get(), staged.check);
      image.reset();
      Encoded out = encoded(extracted.picture, false, settings_, staged.check);
      out.original = std::move(extracted.original);
      return out;
    });
  }

  void finish_oldest() {
    Staged staged = std::move(staged_.front());
    staged_.pop_front();
    fz_context* const ctx = context_.get();
    try {
      if (staged.failure) std::rethrow_exception(staged.failure);
      Encoded encoded = jobs_.take();
      if (encoded.needs_decoding) encoded = decoded_here(staged);
      if (encoded.device_reference) {
        fz_colorspace* space = mupdf_call(ctx, [&](fz_context* c) {
          const int n = encoded.original->source_components;
          return n == 1 ? fz_device_gray(c) : n == 4 ? fz_device_cmyk(c) : fz_device_rgb(c);
        });
        encoded.original->reference =
            srgb_view(ctx, space, *encoded.device_reference, staged.check);
      }
      // From here on the pictures are asked only for their size and mode, not for pixels.
      staged.pixmap.reset();
      staged.stored.reset();
      const Original original =
          staged.original ? std::move(*staged.original) : std::move(*encoded.original);

      PdfObjRef ref(ctx, mupdf_call(ctx, [&](fz_context* c) {
                      return pdf_new_indirect(c, doc_, staged.xref, 0);
                    }));
      const StoredImage stored(ctx, doc_, ref.get());
      try {
        replace_image(ctx, doc_, ref.get(), encoded, original);
        beside_jobs([&] { check_replacement(ctx, doc_, ref.get(), original, staged.check); });
      } catch (...) {
        stored.restore(ctx, doc_, ref.get());
        throw;
      }
    } catch (const std::exception& e) {
      say_("   -> Skipped 1 broken image in PDF: image object " + std::to_string(staged.xref) +
           ": " + one_line(e.what()));
    }
    // Decoded pictures of this image would otherwise stay cached until the document closes.
    mupdf_call(ctx, [&](fz_context* c) { pdf_empty_store(c, doc_); });
    release_free_heap();
  }

  MupdfContext& context_;
  pdf_document* doc_;
  const CompressSettings settings_;
  std::function<void(const std::string&)> say_;
  // Declared before the jobs, which may read the pixmaps until they have ended.
  std::deque<Staged> staged_;
  OrderedJobs<Encoded> jobs_;
};

// --- Opening -------------------------------------------------------------------------------------

// An open input document with the file and stream it reads. Members are declared so that the
// document goes before the stream it reads, and the stream before the file.
struct OpenDocument {
  UniqueFile file;
  StreamRef stream;
  PdfDocumentRef doc;
  int pages = 0;
  bool repaired = false;

  void close() {
    doc.reset();
    stream.reset();
    file.reset();
  }
};

// A document that opens only with a password, which the route never has.
class NeedsPassword : public std::runtime_error {
 public:
  NeedsPassword() : std::runtime_error("This PDF needs a password to open, and Trelvo has none") {}
};

OpenDocument open_document(fz_context* ctx, const std::string& path) {
  OpenDocument open;
  open.file = open_file(path, "rb");
  open.stream = StreamRef(ctx, mupdf_call(ctx, [&](fz_context* c) {
                            return fz_open_file_ptr_no_close(c, open.file.get());
                          }));
  open.doc = PdfDocumentRef(ctx, mupdf_call(ctx, [&](fz_context* c) {
                              return pdf_open_document_with_stream(c, open.stream.get());
                            }));
  if (mupdf_call(ctx, [&](fz_context* c) { return pdf_needs_password(c, open.doc.get()); })) {
    throw NeedsPassword();
  }
  open.pages = mupdf_call(ctx, [&](fz_context* c) { return pdf_count_pages(c, open.doc.get()); });
  open.repaired =
      mupdf_call(ctx, [&](fz_context* c) { return pdf_was_repaired(c, open.doc.get()); }) != 0;
  return open;
}

// The input as the route works on it: MuPDF's reading of the file, or of qpdf's rebuild of it
// when MuPDF had to repair the file or found fewer pages than qpdf; whichever keeps more pages.
struct Input {
  std::unique_ptr<PendingFile> rebuilt;  // outlives the document that reads it
  OpenDocument open;
  int reference_pages = -1;       // the pages qpdf finds in the original; -1 when it reads none
  bool encryption_known = false;  // qpdf reads the original, so its encryption can be copied
};

void write_document(fz_context* ctx, pdf_document* doc, const std::string& path);

// Whether any entry of the page tree is a page dictionary at all. A tree whose entries are
// missing objects, numbers or streams gives pages that no reader draws anything on.
bool has_page_object(fz_context* ctx, pdf_document* doc, int pages) {
  const PageTreeHold tree(ctx, doc);
  for (int i = 0; i < pages; ++i) {
    try {
      if (mupdf_call(ctx, [&](fz_context* c) {
            pdf_obj* page = pdf_lookup_page_obj(c, doc, i);
            return pdf_is_dict(c, page) && !pdf_is_stream(c, page);
          })) {
        return true;
      }
    } catch (const MupdfError&) {
      // A page that cannot be found is no page; the others may be.
    }
  }
  return false;
}

Input open_input(fz_context* ctx, const std::string& input_file, const std::string& output_file) {
  Input input;
  std::string qpdf_message;
  try {
    input.reference_pages = qpdf_page_count(input_file);
    input.encryption_known = true;
  } catch (const QpdfError& e) {
    qpdf_message = e.what();
  }
  std::string mupdf_message;
  bool opened = false;
  try {
    input.open = open_document(ctx, input_file);
    opened = true;
  } catch (const MupdfError& e) {
    mupdf_message = e.what();
  }
  // qpdf's count is the reference; MuPDF's may be short of it or taken from a wrong /Count.
  const auto rank = [&](const OpenDocument& open) {
    return std::pair(open.pages == input.reference_pages ? 2 : (open.repaired ? 0 : 1), open.pages);
  };
  // A file MuPDF repairs is still read as MuPDF reads it when it finds qpdf's pages: qpdf's
  // reconstruction of a damaged file may take another revision of its objects than the one
  // that readers show.
  const bool doubtful = !opened || input.open.pages != input.reference_pages;
  if (doubtful && input.reference_pages > 0) {
    input.rebuilt = std::make_unique<PendingFile>(output_file);
    // qpdf rebuilds MuPDF's reading of the file first, which keeps the revision of its objects
    // that MuPDF and Ghostscript show, and the file itself when that does not give its pages.
    std::unique_ptr<PendingFile> mupdf_written;
    std::vector<std::string> sources;
    if (opened) {
      try {
        mupdf_written = std::make_unique<PendingFile>(output_file);
        write_document(ctx, input.open.doc.get(), mupdf_written->temp_path());
        sources.push_back(mupdf_written->temp_path());
      } catch (const std::runtime_error&) {
        // MuPDF cannot write what it read; qpdf reads the file itself.
      }
    }
    sources.push_back(input_file);
    bool better = false;
    for (const std::string& source : sources) {
      try {
        qpdf_rebuild(source, input.rebuilt->temp_path());
        OpenDocument again = open_document(ctx, input.rebuilt->temp_path());
        better = !opened || rank(again) > rank(input.open);
        if (better) {
          input.open.close();
          input.open = std::move(again);
          opened = true;
          break;
        }
      } catch (const NeedsPassword&) {
        throw;
      } catch (const std::runtime_error&) {
        // This rebuild did not help; the next one, or MuPDF's own reading, is what there is.
      }
    }
    if (!better) input.rebuilt.reset();
  }
  if (!opened || input.open.pages == 0) {
    const std::string& why = !mupdf_message.empty() ? mupdf_message : qpdf_message;
    throw std::runtime_error("This PDF cannot be read, not even after rebuilding its structure" +
                             (why.empty() ? std::string() : ": " + why));
  }
  if (input.open.pages < input.reference_pages) {
    throw std::runtime_error("Only " + std::to_string(input.open.pages) + " of the " +
                             std::to_string(input.reference_pages) +
                             " pages of this PDF can be read, so no copy is made");
  }
  if (input.reference_pages >= 0 && input.open.pages > input.reference_pages) {
    throw std::runtime_error("This PDF's page tree claims " + std::to_string(input.open.pages) +
                             " pages where " + std::to_string(input.reference_pages) +
                             " can be found, so no copy is made");
  }
  if (!has_page_object(ctx, input.open.doc.get(), input.open.pages)) {
    throw std::runtime_error(
        "No page of this PDF can be shown: its page tree lists no page objects, so no copy is "
        "made");
  }
  return input;
}

// --- Saving --------------------------------------------------------------------------------------

// MuPDF 1.21 merges duplicate objects by comparing every pair of them, streams by their data:
// 3,000 objects of a thousand pages took 6 s, 30,000 objects over 40 s even without the streams.
// Beyond this many objects the copy keeps its duplicates, and time grows with the pages.
constexpr int MAX_OBJECTS_MERGED = 2000;

// MuPDF's full rewrite, unencrypted: garbage collection, duplicate objects merged where they are
// few enough, and compression of uncompressed streams.
void write_document(fz_context* ctx, pdf_document* doc, const std::string& path) {
  UniqueFile file = open_file(path, "wb");
  {
    OutputRef out(ctx,
                  mupdf_call(ctx, [&](fz_context* c) { return new_file_output(c, file.get()); }));
    const int objects = mupdf_call(ctx, [&](fz_context* c) { return pdf_xref_len(c, doc); });
    pdf_write_options options = pdf_default_write_options;
    // Level 2 collects and renumbers; level 4 merges duplicates as well, streams included.
    options.do_garbage = objects <= MAX_OBJECTS_MERGED ? 4 : 2;
    options.do_compress = 1;
    options.do_encrypt = PDF_ENCRYPT_NONE;
    mupdf_call(ctx, [&](fz_context* c) {
      pdf_write_document(c, doc, out.get(), &options);
      fz_close_output(c, out.get());
    });
  }
  if (std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0 ||
      std::fclose(file.release()) != 0) {
    throw std::runtime_error("Cannot save the copy: the disk refused the data");
  }
}

// The pages of the input as a reader shows them: the file itself as MuPDF reads it, or else the
// rebuild the route read. Opened anew, since the route's own document holds the new pictures.
OpenDocument reference_document(fz_context* ctx, const Input& input,
                                const std::string& input_file) {
  try {
    return open_document(ctx, input_file);
  } catch (const std::runtime_error&) {
    // Read only through its rebuild.
  }
  if (!input.rebuilt) throw std::runtime_error("The original cannot be read again for the check");
  return open_document(ctx, input.rebuilt->temp_path());
}

// The copy must have the pages of its input, by MuPDF's count and by qpdf's, and each page must
// look like the same page of the input.
void check_copy(MupdfContext& context, const std::string& copy, const Input& input,
                const std::string& input_file, int qpdf_copy_pages,
                const std::function<void(const std::string&)>& say) {
  fz_context* const ctx = context.get();
  const OpenDocument open = open_document(ctx, copy);
  const int expected = input.open.pages;
  for (const int pages : {open.pages, input.reference_pages >= 0 ? qpdf_copy_pages : expected}) {
    if (pages != expected) {
      throw std::runtime_error("The copy came out with " + std::to_string(pages) + " of " +
                               std::to_string(expected) + " pages, so it is not kept");
    }
  }
  const OpenDocument reference = reference_document(ctx, input, input_file);
  check_pages(context, reference.doc.get(), open.doc.get(), say);
}

// The copy is written at `output_file`, a temporary file of the caller's, while MuPDF keeps
// reading the input. qpdf's pass over MuPDF's file packs small objects into object streams,
// gives page objects that garbage collection merged a copy each again, and puts the original's
// encryption back (MuPDF 1.21 writes such files with their streams encrypted but without their
// /Encrypt entry). Of MuPDF's and qpdf's file the smaller one is left there, where MuPDF's may.
void save(MupdfContext& context, pdf_document* doc, const Input& input,
          const std::string& input_file, const std::string& output_file,
          const std::function<void(const std::string&)>& say) {
  fz_context* const ctx = context.get();
  const bool encrypted =
      mupdf_call(ctx, [&](fz_context* c) { return pdf_crypt_version(c, doc->crypt) != 0; });
  if (encrypted && !input.encryption_known) {
    throw std::runtime_error("The encryption of this PDF cannot be carried into a copy");
  }
  write_document(ctx, doc, output_file);
  PendingFile packed(output_file);
  const QpdfFinish finish = qpdf_finish(output_file, packed.temp_path(),
                                        input.encryption_known ? input_file : std::string(), true);
  const bool use_plain =
      !finish.changed && file_size_of(output_file) <= file_size_of(packed.temp_path());
  check_copy(context, use_plain ? output_file : packed.temp_path(), input, input_file, finish.pages,
             say);
  if (!use_plain) packed.commit();
}

}  // namespace

void compress_pdf_images(const RouteRequest& request) {
  const std::string& input_file = request.input;
  const std::string& output_file = request.output;
  const LogCallback& log = request.log;
  const auto say = [&](const std::string& line) {
    if (log) log(line);
  };
  MupdfContext context;
  fz_context* const ctx = context.get();
  Input input = open_input(ctx, input_file, output_file);
  pdf_document* const doc = input.open.doc.get();

  const XrefPageMap map = build_xref_page_map(ctx, doc);
  if (!map.xrefs().empty()) {
    say("   Found " + std::to_string(map.xrefs().size()) + " image(s) in the PDF, optimizing...");
  }
  {
    ImagePipeline pipeline(context, doc, request.settings, say, request.threads,
                           map.xrefs().size());
    for (const int xref : map.xrefs()) pipeline.add(xref);
    pipeline.finish();
  }

  save(context, doc, input, input_file, output_file, say);
}

}  // namespace trelvo
