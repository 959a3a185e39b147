/*
 * Swaps the data of a PDF image object for newly encoded samples, and can undo the swap. A
 * StoredImage copies the dictionary and takes hold of the coded data, so it has to be made before
 * replace_image edits the object if restore is to bring the old picture back. replace_image
 * prepares its buffers and mask dictionaries first and then edits the object in a single MuPDF
 * call. replacement_bytes repeats the soft mask test of replace_image, so the two have to change
 * together.
 */
#include "pdf/image_replacement.h"

#include <cstdint>
#include <string>
#include <utility>

#include "picture/picture.h"
#include "picture/private_segments.h"
#include "platform/size_text.h"

namespace trelvo {

namespace {

int jpeg_components(PictureMode mode) {
  switch (mode) {
    case PictureMode::kCmyk:
      return 4;
    case PictureMode::kRgb:
      return 3;
    // Every mode but CMYK and RGB counts as one component, which replace_image then names
    // DeviceGray unless the image's own space fits.
    default:
      return 1;
  }
}

// The image's own ICC or calibrated colour space (or a palette's base) when the new samples are
// in it; null otherwise, and then a device space is named. MuPDF reads CalRGB and CalGray samples
// as device ones, so that they are still in the image's space, which other readers honour.
pdf_obj* own_icc_colorspace(fz_context* c, pdf_obj* dict, int components) {
  pdf_obj* cs = pdf_dict_get(c, dict, PDF_NAME(ColorSpace));
  // For [/Indexed [/ICCBased ...] 255 ...] the base array is what gets tested, since the new
  // samples are colours and no longer palette indices.
  if (pdf_is_array(c, cs) && pdf_name_eq(c, pdf_array_get(c, cs, 0), PDF_NAME(Indexed))) {
    cs = pdf_array_get(c, cs, 1);
  }
  // A device space is a plain name, not an array, and so gives null.
  if (!pdf_is_array(c, cs)) return nullptr;
  pdf_obj* family = pdf_array_get(c, cs, 0);
  if (pdf_name_eq(c, family, PDF_NAME(CalRGB))) return components == 3 ? cs : nullptr;
  if (pdf_name_eq(c, family, PDF_NAME(CalGray))) return components == 1 ? cs : nullptr;
  if (!pdf_name_eq(c, family, PDF_NAME(ICCBased))) return nullptr;
  // A profile with N 3 does not fit one-component samples: the result is null and the caller names
  // DeviceGray.
  return pdf_dict_get_int(c, pdf_array_get(c, cs, 1), PDF_NAME(N)) == components ? cs : nullptr;
}

// Whether a stream's filters are DCT alone.
bool dct_alone(fz_context* c, pdf_obj* dict) {
  pdf_obj* filter = pdf_dict_get(c, dict, PDF_NAME(Filter));
  // [/DCTDecode] counts like the bare name, [/FlateDecode /DCTDecode] does not; a missing filter
  // gives false.
  if (pdf_is_array(c, filter)) {
    if (pdf_array_len(c, filter) != 1) return false;
    filter = pdf_array_get(c, filter, 0);
  }
  return pdf_name_eq(c, filter, PDF_NAME(DCTDecode)) || pdf_name_eq(c, filter, PDF_NAME(DCT));
}

}  // namespace

StoredImage::StoredImage(fz_context* ctx, pdf_document* doc, pdf_obj* ref)
    : dict_(ctx, mupdf_call(ctx,
                            [&](fz_context* c) {
                              // The deep copy keeps later edits of the object's entries out of the
                              // stored dictionary. References inside it stay references, so a soft
                              // mask's own stream is not copied.
                              return pdf_deep_copy_obj(c, pdf_resolve_indirect(c, ref));
                            })),
      data_(ctx, mupdf_call(ctx, [&](fz_context* c) {
              return pdf_load_raw_stream_number(c, doc, pdf_to_num(c, ref));
            })) {}

StoredImage::StoredImage(fz_context* ctx, pdf_document* doc, pdf_obj* ref, fz_image* image)
    : dict_(ctx, mupdf_call(ctx,
                            [&](fz_context* c) {
                              return pdf_deep_copy_obj(c, pdf_resolve_indirect(c, ref));
                            })),
      data_(ctx, mupdf_call(ctx, [&](fz_context* c) {
              // Reads dict_, which is ready here because it is declared before data_; swapping the
              // two members would break this.
              fz_compressed_buffer* stored = fz_compressed_image_buffer(c, image);
              if (stored != nullptr && stored->params.type == FZ_IMAGE_JPEG &&
                  dct_alone(c, dict_.get())) {
                // Takes a reference of its own, so the buffer outlives the image.
                return fz_keep_buffer(c, stored->buffer);
              }
              return pdf_load_raw_stream_number(c, doc, pdf_to_num(c, ref));
            })) {}

void StoredImage::restore(fz_context* ctx, pdf_document* doc, pdf_obj* ref) const {
  mupdf_call(ctx, [&](fz_context* c) {
    // The 1 says that the data are already coded, so they are not taken for plain samples; the
    // Filter that describes them comes back with the entries below.
    pdf_update_stream(c, doc, ref, data_.get(), 1);
    while (pdf_dict_len(c, ref) > 0) pdf_dict_del(c, ref, pdf_dict_get_key(c, ref, 0));
    // The object is empty by now, so entries that only the replacement had, such as a Decode
    // array, do not survive the restore.
    for (int i = 0; i < pdf_dict_len(c, dict_.get()); ++i) {
      pdf_dict_put(c, ref, pdf_dict_get_key(c, dict_.get(), i),
                   pdf_dict_get_val(c, dict_.get(), i));
    }
    // Set last, from the buffer itself: the Length copied with the dictionary may count encrypted
    // bytes, while data_ holds decrypted ones.
    pdf_dict_put_int(c, ref, PDF_NAME(Length),
                     static_cast<std::int64_t>(fz_buffer_storage(c, data_.get(), nullptr)));
  });
}

std::size_t StoredImage::data_size(fz_context* ctx) const {
  return mupdf_call(ctx, [&](fz_context* c) { return fz_buffer_storage(c, data_.get(), nullptr); });
}

StoredImage::PrivateMetadata StoredImage::private_metadata(fz_context* ctx) const {
  struct Filters {
    bool dct_alone;
    bool coded_picture;
  };
  const Filters filters = mupdf_call(ctx, [&](fz_context* c) {
    pdf_obj* filter = pdf_dict_get(c, dict_.get(), PDF_NAME(Filter));
    // A missing filter also counts as one; it matches no name, so unfiltered samples are not a
    // coded picture.
    const int count = pdf_is_array(c, filter) ? pdf_array_len(c, filter) : 1;
    bool coded = false;
    for (int i = 0; i < count; ++i) {
      pdf_obj* one = pdf_is_array(c, filter) ? pdf_array_get(c, filter, i) : filter;
      coded = coded || pdf_name_eq(c, one, PDF_NAME(DCTDecode)) ||
              pdf_name_eq(c, one, PDF_NAME(DCT)) || pdf_name_eq(c, one, PDF_NAME(JPXDecode));
    }
    return Filters{dct_alone(c, dict_.get()), coded};
  });
  // Flate-packed samples give true here, having no picture file inside; JPXDecode, or DCTDecode
  // behind FlateDecode, gives false.
  if (!filters.dct_alone) return {!filters.coded_picture, std::nullopt};
  const std::string_view stored = buffer_bytes(ctx, data_.get());
  try {
    return {true, without_private_segments(stored)};
  } catch (const ImageError&) {
    return {false, std::nullopt};
  }
}

void StoredImage::put_data(fz_context* ctx, pdf_document* doc, pdf_obj* ref,
                           std::string_view data) const {
  BufferRef buffer(ctx, mupdf_call(ctx, [&](fz_context* c) {
                     return fz_new_buffer_from_copied_data(
                         c, reinterpret_cast<const unsigned char*>(data.data()), data.size());
                   }));
  // Only the data change: Filter and DecodeParms stay, which is why `data` must be coded as the
  // stored data were.
  mupdf_call(ctx, [&](fz_context* c) { pdf_update_stream(c, doc, ref, buffer.get(), 1); });
}

std::string kept_line(std::size_t kept, const std::string& kept_what, std::size_t repacked,
                      const std::string& repacked_how, const Repacked& total) {
  std::string line = "   Kept " + std::to_string(kept) + " " + kept_what;
  // With 5 kept and 2 re-packed the line reads "Kept 5 ..., 2 of them re-packed ..."; with none
  // re-packed it ends after the first part and `total` is not read.
  if (repacked > 0) {
    line += ", " + std::to_string(repacked) + " of them re-packed " + repacked_how + " (" +
            format_size(total.after) + ", was " + format_size(total.before) + ")";
  }
  return line;
}

std::uint64_t replacement_bytes(fz_context* ctx, pdf_obj* ref, const Encoded& encoded,
                                const Original& extracted) {
  // An existing soft mask wins over the extracted alpha, as in replace_image. With 40,000 bytes of
  // data and 10,000 of alpha the result is 50,000, or 40,000 when the image already has a mask.
  const bool new_mask = !extracted.alpha.empty() && !mupdf_call(ctx, [&](fz_context* c) {
    return pdf_is_stream(c, pdf_dict_get(c, ref, PDF_NAME(SMask)));
  });
  return encoded.data.size() + (new_mask ? extracted.alpha.size() : 0);
}

void replace_image(fz_context* ctx, pdf_document* doc, pdf_obj* ref, const Encoded& encoded,
                   const Original& extracted) {
  const std::string& bytes = encoded.data;
  // This buffer and the masks below are made before the object is touched, so a failure up to
  // there leaves the image as it was.
  BufferRef data(ctx, mupdf_call(ctx, [&](fz_context* c) {
                   return fz_new_buffer_from_copied_data(
                       c, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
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
    // Describes the alpha as plain 8-bit grey samples; no Filter is set because they are added
    // uncompressed.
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
    // Copies the dictionary so that deleting Matte does not reach the shared mask. The copied
    // Filter still describes the raw data loaded above.
    matte_free_dict = PdfObjRef(ctx, mupdf_call(ctx, [&](fz_context* c) {
                                  return pdf_copy_dict(c, pdf_dict_get(c, ref, PDF_NAME(SMask)));
                                }));
    mupdf_call(ctx,
               [&](fz_context* c) { pdf_dict_del(c, matte_free_dict.get(), PDF_NAME(Matte)); });
  }
  const int width = encoded.width;
  const int height = encoded.height;
  const int components = encoded.tints > 0 ? encoded.tints : jpeg_components(encoded.mode);
  // A CMYK source encoded as RGB has 4 against 3, so its old profile is not considered and
  // DeviceRGB is named.
  const bool keep_icc = extracted.source_components == components;

  const bool own_space = extracted.spot_colours;

  mupdf_call(ctx, [&](fz_context* c) {
    // Has to be read before ColorSpace is overwritten below.
    pdf_obj* icc = keep_icc ? own_icc_colorspace(c, ref, components) : nullptr;
    if (own_space) {
      // The samples are tints of the image's own space, or of its palette's base.
      pdf_obj* cs = pdf_dict_get(c, ref, PDF_NAME(ColorSpace));
      // [/Indexed [/Separation ...] 255 ...] becomes its base, [/Separation ...]; a space without
      // a palette stays untouched.
      if (pdf_name_eq(c, pdf_array_get(c, cs, 0), PDF_NAME(Indexed))) {
        pdf_dict_put(c, ref, PDF_NAME(ColorSpace), pdf_array_get(c, cs, 1));
      }
    } else if (icc != nullptr) {
      pdf_dict_put(c, ref, PDF_NAME(ColorSpace), icc);
    } else {
      pdf_dict_put(c, ref, PDF_NAME(ColorSpace),
                   components == 4   ? PDF_NAME(DeviceCMYK)
                   : components == 3 ? PDF_NAME(DeviceRGB)
                                     : PDF_NAME(DeviceGray));
    }
    // Marked as already coded; the entries that follow make the dictionary agree with the new
    // data.
    pdf_update_stream(c, doc, ref, data.get(), 1);
    pdf_dict_put_int(c, ref, PDF_NAME(Width), width);
    pdf_dict_put_int(c, ref, PDF_NAME(Height), height);
    pdf_dict_put_int(c, ref, PDF_NAME(BitsPerComponent), 8);
    if (encoded.tints > 0) {
      pdf_dict_put(c, ref, PDF_NAME(Filter), PDF_NAME(FlateDecode));
      pdf_obj* parms = pdf_dict_put_dict(c, ref, PDF_NAME(DecodeParms), 4);
      // Readers need these to undo the PNG row prediction: 5 tints at 100 pixels make rows of 500
      // bytes, each after one tag byte.
      pdf_dict_put_int(c, parms, PDF_NAME(Predictor), 15);
      pdf_dict_put_int(c, parms, PDF_NAME(Colors), components);
      pdf_dict_put_int(c, parms, PDF_NAME(BitsPerComponent), 8);
      pdf_dict_put_int(c, parms, PDF_NAME(Columns), width);
    } else {
      pdf_dict_put(c, ref, PDF_NAME(Filter), PDF_NAME(DCTDecode));
      // Parameters of the old filter, such as a Flate predictor, do not belong to the JPEG.
      pdf_dict_del(c, ref, PDF_NAME(DecodeParms));
    }
    // DL gave the decoded length of the old data, and SMaskInData only has meaning for JPX data.
    pdf_dict_del(c, ref, PDF_NAME(DL));
    pdf_dict_del(c, ref, PDF_NAME(SMaskInData));
    // The JPEG encoder writes CMYK the way Adobe does, inverted.
    if (encoded.tints == 0 && components == 4) {
      pdf_obj* decode = pdf_dict_put_array(c, ref, PDF_NAME(Decode), 8);
      for (int i = 0; i < 4; ++i) {
        pdf_array_push_int(c, decode, 1);
        pdf_array_push_int(c, decode, 0);
      }
    } else {
      // An old array would be applied to the new samples too: [1 0] would invert a grey picture.
      pdf_dict_del(c, ref, PDF_NAME(Decode));
    }
    // A colour key cannot survive resampled or lossy data; its transparency moves into a soft mask.
    if (pdf_is_array(c, pdf_dict_get(c, ref, PDF_NAME(Mask)))) {
      pdf_dict_del(c, ref, PDF_NAME(Mask));
    }
    // Comes before the alpha test, which then finds a soft mask and adds no second one.
    if (matte_free_dict) {
      pdf_dict_put_drop(c, ref, PDF_NAME(SMask),
                        pdf_add_stream(c, doc, matte_mask_data.get(), matte_free_dict.get(), 1));
    }
    if (!pdf_is_stream(c, pdf_dict_get(c, ref, PDF_NAME(SMask))) && mask_dict) {
      // The 0 marks the alpha as uncompressed, unlike the matte-free mask, whose data are still
      // coded.
      pdf_dict_put_drop(c, ref, PDF_NAME(SMask),
                        pdf_add_stream(c, doc, alpha.get(), mask_dict.get(), 0));
    }
  });
}

}  // namespace trelvo
