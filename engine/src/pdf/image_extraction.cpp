/*
 * Turns a PDF image into new JPEG or deflated data by one of three routes: from its stored JPEG
 * bytes, from its stored Flate data, or from samples decoded through MuPDF. stored_jpeg and
 * stored_flate hand out views of bytes the image still holds, and the matching encoded_ methods
 * decode them without a MuPDF context. When one of those sets needs_decoding, decode_samples
 * followed by encoded_samples is the way left. JPEG output passes through encoded(), which fits
 * the picture before it judges or encodes it. A small view of the original is taken along the way,
 * so that the replacement can be compared with it later.
 */
#include "pdf/image_extraction.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "pdf/pixmap_samples.h"
#include "picture/photo_measure.h"
#include "picture/picture_encoders.h"
#include "picture/picture_fitting.h"
#include "picture/pixel_steps.h"
#include "picture/vips_call.h"

namespace trelvo {

using vips::VImage;

void check_header(const ImageHeader& header) {
  // The first factor is widened before the multiplication, so 100000 x 100000 gives 10000000000
  // instead of overflowing an int. A negative side counts as zero, since as an unsigned number it
  // would become huge.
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

std::optional<std::string_view> stored_jpeg(fz_context* ctx, fz_image* image) {
  fz_buffer* jpeg = mupdf_call(ctx, [&](fz_context* c) -> fz_buffer* {
    fz_compressed_buffer* stored = fz_compressed_image_buffer(c, image);
    // A color_transform of -1 means the PDF sets none. A decode array or colour key would change
    // what is shown after the JPEG is decoded, so with either of them the file alone does not give
    // the picture.
    if (stored == nullptr || stored->params.type != FZ_IMAGE_JPEG ||
        stored->params.u.jpeg.color_transform != -1 || image->use_decode || image->use_colorkey ||
        image->colorspace == nullptr) {
      return nullptr;
    }
    const enum fz_colorspace_type type = fz_colorspace_type(c, image->colorspace);
    const int n = fz_colorspace_n(c, image->colorspace);
    // The count alone would not do: a palette also has one component and Lab has three, yet their
    // samples are not grey or RGB values.
    if (!((type == FZ_COLORSPACE_GRAY && n == 1) || (type == FZ_COLORSPACE_RGB && n == 3))) {
      return nullptr;
    }
    return stored->buffer;
  });
  if (jpeg == nullptr) return std::nullopt;
  // The bytes still belong to the image's compressed buffer, so the view must not outlive `image`.
  return buffer_bytes(ctx, jpeg);
}

bool has_matte(fz_context* c, pdf_obj* dict) {
  pdf_obj* smask = pdf_dict_get(c, dict, PDF_NAME(SMask));
  // Matte is an entry of the soft mask's dictionary, not of the image's own, so an image without a
  // soft mask has none.
  return pdf_is_stream(c, smask) && pdf_is_array(c, pdf_dict_get(c, smask, PDF_NAME(Matte)));
}

namespace {

// The device space an image's samples are in as they are stored, or null when MuPDF's decoder is
// needed for them: another colour space, bit depth or filter, a decode array, a colour key or a
// matte. Runs inside mupdf_call().
fz_colorspace* plain_samples_space(fz_context* c, pdf_obj* dict) {
  pdf_obj* filter = pdf_dict_get(c, dict, PDF_NAME(Filter));
  // A filter array of one entry means the same as the bare name. A longer chain stays an array,
  // equals no name and is refused below, while a missing filter passes: those samples are stored
  // raw.
  if (pdf_is_array(c, filter) && pdf_array_len(c, filter) == 1)
    filter = pdf_array_get(c, filter, 0);
  if (filter != nullptr && !pdf_name_eq(c, filter, PDF_NAME(FlateDecode))) return nullptr;
  // A missing BitsPerComponent reads as 0 and is refused. Only an array under Mask is a colour
  // key; a mask that is a stream leaves the colour samples as they are, so it does not matter
  // here.
  if (pdf_dict_get_int(c, dict, PDF_NAME(BitsPerComponent)) != 8 ||
      pdf_dict_get(c, dict, PDF_NAME(Decode)) != nullptr ||
      pdf_is_array(c, pdf_dict_get(c, dict, PDF_NAME(Mask))) ||
      pdf_dict_get(c, dict, PDF_NAME(SMaskInData)) != nullptr || has_matte(c, dict)) {
    return nullptr;
  }
  // Only the three device names match. An array such as ICCBased or Indexed equals none of them
  // and goes to MuPDF's decoder.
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
  // Without spot separations or alpha, the rows of the pixmap are packed just as PDF packs 8-bit
  // rows, so the stream can be read over them in one go.
  fz_pixmap* pix = fz_new_pixmap(c, cs, width, height, nullptr, 0);
  fz_stream* stm = nullptr;
  // Needed because fz_try is built on setjmp: without it, the value assigned inside the block
  // could be lost when an error jumps to fz_always, and the stream would leak.
  fz_var(stm);
  fz_try(c) {
    // The number comes from the reference itself, so `dict` must be the indirect reference to the
    // image, not the dictionary it resolves to. The stream opened this way has its filter and
    // predictor already undone.
    stm = pdf_open_stream_number(c, doc, pdf_to_num(c, dict));
    // For 100 x 50 RGB pixels the stride is 300 and 15000 bytes are wanted. Fewer is an error,
    // since the rest of the pixmap would hold no image data; bytes beyond that are not read.
    const std::size_t wanted = static_cast<std::size_t>(fz_pixmap_stride(c, pix)) * height;
    if (fz_read(c, stm, fz_pixmap_samples(c, pix), wanted) < wanted) {
      fz_throw(c, FZ_ERROR_GENERIC, "its data end before its last row");
    }
  }
  fz_always(c) { fz_drop_stream(c, stm); }
  fz_catch(c) {
    // Dropped only on failure; on success the caller takes over the pixmap.
    fz_drop_pixmap(c, pix);
    fz_rethrow(c);
  }
  return pix;
}

}  // namespace

bool stored_losslessly_unmasked(fz_context* c, pdf_obj* dict) {
  if (pdf_dict_get(c, dict, PDF_NAME(SMask)) != nullptr ||
      pdf_dict_get(c, dict, PDF_NAME(Mask)) != nullptr) {
    return false;
  }
  const auto lossless = [&](pdf_obj* name) {
    // The abbreviated names count as well as the full ones.
    for (pdf_obj* known : {PDF_NAME(FlateDecode), PDF_NAME(Fl), PDF_NAME(LZWDecode), PDF_NAME(LZW),
                           PDF_NAME(RunLengthDecode), PDF_NAME(RL), PDF_NAME(ASCIIHexDecode),
                           PDF_NAME(AHx), PDF_NAME(ASCII85Decode), PDF_NAME(A85)}) {
      if (pdf_name_eq(c, name, known)) return true;
    }
    return false;
  };
  pdf_obj* filter = pdf_dict_get(c, dict, PDF_NAME(Filter));
  if (filter == nullptr) return true;
  if (!pdf_is_array(c, filter)) return lossless(filter);
  // One other filter in the chain is enough to refuse: ASCII85Decode followed by DCTDecode is
  // still a JPEG inside. An empty array passes, like a missing filter.
  for (int i = 0; i < pdf_array_len(c, filter); ++i) {
    if (!lossless(pdf_array_get(c, filter, i))) return false;
  }
  return true;
}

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
    // With predictors 10 to 15 each row names its own PNG filter, so the exact number does not
    // matter. The parameters must describe the same rows as the image does: for RGB 100 pixels
    // wide, 3 colours, 100 columns and 8 bits.
    const bool png_rows = flate.predictor >= 10 && flate.predictor <= 15 &&
                          flate.colors == components && flate.columns == width && flate.bpc == 8;
    // Predictors 0 and 1 mean none. This turns away the TIFF predictor, 2, and PNG rows of another
    // shape.
    if (flate.predictor > 1 && !png_rows) return {};
    return Found{stored->buffer,
                 {width, pdf_dict_get_int(c, dict, PDF_NAME(Height)), components, png_rows}};
  });
  if (found.buffer == nullptr) return std::nullopt;
  return StoredFlate{buffer_bytes(ctx, found.buffer), found.layout};
}

namespace {

// Samples of a device space (grey, RGB or CMYK by their number of components) as a picture.
Picture device_picture(const VImage& samples, int components) {
  // The copy changes only how the bands are labelled, not their values. One or four tints of a
  // spot colour space come through here too and are labelled grey or CMYK just to be carried in a
  // JPEG.
  const VipsInterpretation interpretation = components == 1   ? VIPS_INTERPRETATION_B_W
                                            : components == 4 ? VIPS_INTERPRETATION_CMYK
                                                              : VIPS_INTERPRETATION_sRGB;
  return Picture::from_pixels(
      samples.copy(VImage::option()->set("interpretation", interpretation)));
}

}  // namespace

int spot_colorants(fz_context* ctx, pdf_obj* dict) {
  return mupdf_call(ctx, [&](fz_context* c) {
    pdf_obj* cs = pdf_dict_get(c, dict, PDF_NAME(ColorSpace));
    // A palette's base space is its second entry. For Indexed over a DeviceN space with two names
    // the answer is 2. A space given as a plain name is no array, so its family is null and the
    // answer is 0.
    if (pdf_name_eq(c, pdf_array_get(c, cs, 0), PDF_NAME(Indexed))) cs = pdf_array_get(c, cs, 1);
    pdf_obj* family = pdf_array_get(c, cs, 0);
    if (pdf_name_eq(c, family, PDF_NAME(Separation))) return 1;
    if (pdf_name_eq(c, family, PDF_NAME(DeviceN))) return pdf_array_len(c, pdf_array_get(c, cs, 1));
    return 0;
  });
}

bool foreign_icc_profile(fz_context* ctx, pdf_obj* dict) {
  return mupdf_call(ctx, [&](fz_context* c) {
    pdf_obj* cs = pdf_dict_get(c, dict, PDF_NAME(ColorSpace));
    if (pdf_name_eq(c, pdf_array_get(c, cs, 0), PDF_NAME(Indexed))) cs = pdf_array_get(c, cs, 1);
    if (!pdf_name_eq(c, pdf_array_get(c, cs, 0), PDF_NAME(ICCBased))) return false;
    fz_buffer* profile = pdf_load_stream(c, pdf_array_get(c, cs, 1));
    unsigned char* data = nullptr;
    const std::size_t size = fz_buffer_storage(c, profile, &data);
    // The profile header's data colour space, at bytes 16 to 19.
    const std::string_view space =
        size >= 20 ? std::string_view(reinterpret_cast<const char*>(data) + 16, 4) : "";
    // Signatures are four characters long, hence the space after RGB. A profile too short to hold
    // one gives an empty string and counts as foreign.
    const bool foreign = space != "GRAY" && space != "RGB " && space != "CMYK";
    // Dropped only after the comparison, because `space` points into the buffer.
    fz_drop_buffer(c, profile);
    return foreign;
  });
}

Extracted decode_samples(MupdfContext& context, pdf_document* doc, pdf_obj* ref, fz_image* image,
                         FitSize check) {
  fz_context* const ctx = context.get();
  PixmapRef pixmap(ctx, mupdf_call(ctx, [&](fz_context* c) {
                     fz_pixmap* plain = read_plain_samples(c, doc, ref);
                     return plain != nullptr ? plain
                                             : fz_get_pixmap_from_image(c, image, nullptr, nullptr,
                                                                        nullptr, nullptr);
                   }));
  // Checked before the pixels are used, because MuPDF may warn about damaged data and still return
  // a full pixmap. A refused allocation is reported as such rather than by the last warning.
  if (context.warning_count() > 0) {
    throw MupdfError(context.memory_refused() ? memory_refusal_message()
                                              : std::string(context.last_warning()));
  }
  PixmapLayout layout = layout_of(ctx, pixmap.get());
  if (!layout.colorspace) throw ImageError("it has no colour space");
  const bool spot = mupdf_call(ctx, [&](fz_context* c) {
    return fz_colorspace_is_device_n(c, fz_pixmap_colorspace(c, pixmap.get()));
  });
  // Taken before the conversion below replaces the pixmap, so the reference comes from the samples
  // as decoded.
  CheckView reference =
      spot ? own_space_view(ctx, pixmap.get(), check) : reduced_srgb(ctx, pixmap.get(), check);
  const bool converted = !layout.device && !spot;
  if (converted) {
    pixmap = PixmapRef(ctx, mupdf_call(ctx, [&](fz_context* c) {
                         return fz_convert_pixmap(c, pixmap.get(), fz_device_rgb(c), nullptr,
                                                  nullptr, fz_default_color_params, 1);
                       }));
    // The old layout describes the pixmap just replaced; a CMYK-based ICC image, for example, may
    // go from four components to three.
    layout = layout_of(ctx, pixmap.get());
  }

  const VImage samples = wrap_samples(ctx, pixmap.get(), layout);
  std::string alpha;
  if (layout.alpha != 0) {
    // Alpha follows the colour bands, so for RGB it is band 3. If its lowest value is 255 the
    // image is fully opaque and `alpha` stays empty.
    const VImage band = samples[layout.components];
    if (band.min() < 255) {
      std::size_t size = 0;
      // libvips allocates this memory with GLib, so it must be released with g_free.
      const std::unique_ptr<void, decltype(&g_free)> bytes(band.write_to_memory(&size), g_free);
      alpha.assign(static_cast<const char*>(bytes.get()), size);
    }
  }
  // The pixmap travels with the samples because they read its memory without owning it.
  return Extracted{colour_bands(samples, layout),
                   Original{converted ? 0 : layout.components, spot, std::move(alpha), layout.width,
                            layout.height, std::move(reference)},
                   std::move(pixmap)};
}

namespace {

// The step of the route between extraction and replacement: alpha and palettes go, the picture
// is fitted and encoded.
Picture prepared(const Picture& picture, int max_size) {
  const PictureMode mode = picture.mode();
  // Palette indexes must become colours before resizing: the mean of entries 2 and 10 would be
  // entry 6, an unrelated colour.
  if (mode == PictureMode::kRgba || mode == PictureMode::kP || mode == PictureMode::kLa) {
    return resize_if_needed(to_rgb(picture), max_size);
  }
  return resize_if_needed(picture, max_size);
}

}  // namespace

Encoded encoded(const Picture& source, bool reference, const CompressSettings& settings,
                FitSize check) {
  Picture picture = prepared(source, settings.max_size);
  Encoded out;
  if (settings.convert_photos) {
    // The photo rule sees the fitted pixels, those that would be encoded. When it refuses, the
    // result returns without data, so callers must look at line_art before using the rest.
    std::optional<Picture> photo = opaque_photo(picture);
    if (!photo) {
      out.line_art = true;
      return out;
    }
    picture = std::move(*photo);
  }
  if (reference) {
    // Held in memory once, so that the reference and the encoder do not decode it twice.
    picture = held_in_memory(picture);
    out.original = Original{};
    // Made from the pixels before JPEG encoding, so the later comparison also covers what the
    // encoder loses.
    out.original->reference = reduced_picture(picture.image(), check);
  }
  out.data = encode_jpeg(picture, settings.quality);
  out.width = picture.width();
  out.height = picture.height();
  out.mode = picture.mode();
  return out;
}

Encoded encoded_samples(const VImage& samples, bool spot_colours, const CompressSettings& settings,
                        FitSize check) {
  const int components = samples.bands();
  // Two, three or five tints, for example, go on to the deflated path, where neither the photo
  // rule nor the JPEG quality applies.
  if (!spot_colours || components == 1 || components == 4) {
    return encoded(device_picture(samples, components), false, settings, check);
  }
  const FitSize target = fit_size(samples.width(), samples.height(), settings.max_size);
  // An image already within the limit keeps its samples unchanged instead of being resampled.
  const VImage fitted = target == FitSize{samples.width(), samples.height()}
                            ? samples
                            : resampled_samples(samples, target);
  std::size_t size = 0;
  const std::unique_ptr<void, decltype(&g_free)> rows(fitted.write_to_memory(&size), g_free);
  Encoded out;
  // The last value is the png_rows flag, so whoever stores these rows has to declare a PNG
  // predictor with them.
  out.data = deflated_rows(static_cast<const unsigned char*>(rows.get()),
                           {target.width, target.height, components, true});
  out.width = target.width;
  out.height = target.height;
  out.tints = components;
  return out;
}

Encoded encoded_stored_jpeg(std::string_view jpeg, int expected_components,
                            const CompressSettings& settings, FitSize check, FittedPictures* kept,
                            std::size_t key) {
  const Picture opened = Picture::open_memory(jpeg).with_dct_scaling(DctScaling::kFitted);
  // Any other mode, such as CMYK, gives 0 and so matches neither grey nor RGB. The test comes
  // before fitting, so a mismatch costs no full decoding.
  const int components = opened.mode() == PictureMode::kL     ? 1
                         : opened.mode() == PictureMode::kRgb ? 3
                                                              : 0;
  if (components != expected_components) {
    Encoded out;
    out.needs_decoding = true;
    return out;
  }
  // The kept pixels own their memory, apart from the document's stored data: only they count.
  bool decoded = kept == nullptr;
  // The callback runs only when the kept pictures have no pixels for this key; that is how
  // `decoded` tells a fresh decoding from a reused one.
  const Picture picture = kept ? kept->fitted(key, settings.max_size, 0,
                                              [&] {
                                                decoded = true;
                                                return opened;
                                              })
                               : opened;
  Encoded out = encoded(picture, true, settings, check);
  out.from_kept = !decoded;
  out.original->source_components = components;
  return out;
}

Encoded encoded_stored_flate(const StoredFlate& flate, const CompressSettings& settings,
                             FitSize check) {
  std::optional<std::vector<unsigned char>> samples = flate_samples(flate.data, flate.layout);
  if (!samples) {
    Encoded out;
    out.needs_decoding = true;
    return out;
  }
  const FlateLayout& layout = flate.layout;
  // libvips reads this memory in place, so `samples` must live until the encoding and the reduced
  // view below are both finished.
  const VImage image = VImage::new_from_memory(samples->data(), samples->size(), layout.width,
                                               layout.height, layout.components, VIPS_FORMAT_UCHAR);
  // No reference is asked for here: the view is made below from the unfitted samples in their
  // device space, because turning it into sRGB takes a MuPDF context, which this method does not
  // have.
  Encoded out = encoded(device_picture(image, layout.components), false, settings, check);
  if (out.line_art) return out;
  out.device_reference = reduced_samples(image, check);
  // The alpha and the reference stay empty; device_reference carries the view until it is
  // converted.
  out.original = Original{layout.components, false, {}, layout.width, layout.height, {}};
  return out;
}

}  // namespace trelvo
