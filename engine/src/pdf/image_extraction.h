// An image object's samples taken out of a PDF and re-encoded as JPEG (or, in spot colours that a
// JPEG does not hold, deflated), with what its replacement needs to know of the original. Failures
// throw ImageError or MupdfError.
#ifndef TRELVO_ENGINE_IMAGE_EXTRACTION_H_
#define TRELVO_ENGINE_IMAGE_EXTRACTION_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/flate_samples.h"
#include "pdf/image_check.h"
#include "pdf/mupdf_call.h"
#include "picture/fitted_pictures.h"
#include "picture/picture.h"
#include "picture/picture_fitting.h"
#include "trelvo/engine/settings.h"

namespace trelvo {

struct ImageHeader {
  int width;
  int height;
  bool colorspace;  // a /ColorSpace entry, or JPX data, which may carry its own
};

// Refuses an image whose header claims too many pixels or names no colour space.
void check_header(const ImageHeader& header);

// What the replacement needs to know about the original besides its new data.
struct Original {
  // Components of the colour space the samples are in when that is the image's own (after
  // expanding a palette); 0 when MuPDF converted them to RGB.
  int source_components = 0;
  // The samples, and the reference, are in the image's own Separation or DeviceN space, which
  // the replacement keeps: the same tints show the same colours, whatever a reader makes of them.
  bool spot_colours = false;
  // The image's transparency from a colour key or from JPX data, one byte per pixel at the
  // decoded size; empty when there is none.
  std::string alpha;
  int alpha_width = 0;
  int alpha_height = 0;
  // The original as the check sees it. For a stored grey or RGB JPEG, which libjpeg decodes for
  // MuPDF as for the picture functions, the fitted pixels about to be encoded serve.
  CheckView reference;
};

// The samples of an image, with what the replacement needs to know about them.
struct Extracted {
  // The colour samples, 8 bits each: grey, RGB or CMYK as their count says, or the tints of the
  // image's spot colour space when original.spot_colours is set.
  vips::VImage samples;
  Original original;
  // Owns the samples the picture reads, when they are MuPDF's.
  PixmapRef pixmap;
};

// The stored bytes, when they are a JPEG file that means exactly what the image shows: grey or
// RGB, no decode array, no colour key, no colour transform of the PDF's own.
std::optional<std::string_view> stored_jpeg(fz_context* ctx, fz_image* image);

// Whether the image's colours are stored premultiplied with its soft mask against a matte colour,
// which only MuPDF's decoder takes out again. Runs inside mupdf_call().
bool has_matte(fz_context* c, pdf_obj* dict);

// Whether the image's samples are stored through lossless filters alone (or none), without a soft
// mask or a mask: what convert_photos judges by the photo rule. Runs inside mupdf_call().
bool stored_losslessly_unmasked(fz_context* c, pdf_obj* dict);

// Flate data as stored, for a job to decode without MuPDF.
struct StoredFlate {
  std::string_view data;  // held by the image the route keeps until the job has ended
  FlateLayout layout;
};

// The stored data of an image whose samples are plain 8-bit device samples behind Flate alone,
// with no predictor or PNG's own row filters; nothing otherwise.
std::optional<StoredFlate> stored_flate(fz_context* ctx, pdf_obj* dict, fz_image* image);

// The samples MuPDF decodes (decode array, palette, bit depth and colour key applied), handed to
// the picture functions where they lie. Damaged data that MuPDF only warns about (and pads or
// cuts short) fails, as it does for picture files. Samples in a Separation or DeviceN space stay
// in it; those of any other space that is not a device's are converted to RGB.
Extracted decode_samples(MupdfContext& context, pdf_document* doc, pdf_obj* ref, fz_image* image,
                         FitSize check);

// The number of colorants of the image's Separation (1) or DeviceN space, or of the base of its
// palette; 0 for another space.
int spot_colorants(fz_context* ctx, pdf_obj* dict);

// True when the image's ICC profile, or its palette's, is of other colours than grey, RGB or
// CMYK, such as the Lab profile Ghostscript writes for a Lab space: MuPDF 1.21 decodes those
// samples as device colours, clipped by their decode array, so none of its samples are the
// profile's.
bool foreign_icc_profile(fz_context* ctx, pdf_obj* dict);

// An image re-encoded, as plain values that may come from another thread.
struct Encoded {
  // A JPEG file, or with `tints` the samples as deflated_rows gives them.
  std::string data;
  int width = 0;
  int height = 0;
  PictureMode mode = PictureMode::kRgb;
  // The tints of a pixel in deflated rows; 0 for a JPEG.
  int tints = 0;
  // Set when the job decoded a stored JPEG itself.
  std::optional<Original> original;
  // The pixels an earlier pass fitted served: nothing large was decoded.
  bool from_kept = false;
  // The stored JPEG decodes to other components than the image's colour space has, or the
  // stored Flate data are not plainly well formed, so MuPDF must decode the image instead.
  bool needs_decoding = false;
  // Set when the job decoded stored Flate data: the check's view in the image's own device
  // space, which only MuPDF turns into sRGB.
  std::optional<std::vector<unsigned char>> device_reference;
  // With convert_photos on an image stored losslessly: its fitted pixels do not look like a
  // photo, so it keeps its stored data and nothing else is set.
  bool line_art = false;
};

// Fits and encodes `source`; with `reference`, also the view of the fitted pixels for the check.
// With settings.convert_photos, only when the fitted pixels look like a photo.
Encoded encoded(const Picture& source, bool reference, const CompressSettings& settings,
                FitSize check);

// Fits and encodes extracted samples: grey, RGB, CMYK and tints of one or four colorants as a
// JPEG; tints (`spot_colours`) of other counts, which a JPEG does not hold, each resampled on its
// own and deflated, 8 bits each.
Encoded encoded_samples(const vips::VImage& samples, bool spot_colours,
                        const CompressSettings& settings, FitSize check);

// A stored JPEG decoded by the picture functions, when its samples are what the image shows. With
// `kept`, its fitted pixels come from there under `key`, from an earlier pass when it kept them.
Encoded encoded_stored_jpeg(std::string_view jpeg, int expected_components,
                            const CompressSettings& settings, FitSize check, FittedPictures* kept,
                            std::size_t key);

// Stored Flate data decoded here, or marked for MuPDF's decoder when they are not plainly well
// formed, so that damaged data fail as MuPDF has them fail.
Encoded encoded_stored_flate(const StoredFlate& flate, const CompressSettings& settings,
                             FitSize check);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_IMAGE_EXTRACTION_H_
