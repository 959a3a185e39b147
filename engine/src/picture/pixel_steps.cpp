#include "picture/pixel_steps.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "picture/colour_profile.h"
#include "xml_fields.h"

namespace trelvo {

using vips::VImage;

namespace {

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

// libvips gives an ASCII EXIF field as "TEXT (SHOWN, ASCII, N components, N bytes)", where SHOWN
// is libexif's rendering (a copyright's becomes "TEXT (Photographer) - [None] (Editor)"), and
// writes back what comes before the last " ("; this is TEXT, which may hold " (" itself.
std::string exif_field_text(std::string_view field) {
  for (std::size_t at = field.find(" ("); at != std::string_view::npos;
       at = field.find(" (", at + 1)) {
    if (field.substr(at + 2).starts_with(field.substr(0, at)))
      return std::string(field.substr(0, at));
  }
  return {};
}

}  // namespace

VImage to_eight_bit(const VImage& image) {
  if (image.format() == VIPS_FORMAT_UCHAR) return image;
  return image.colourspace(VIPS_INTERPRETATION_B_W);  // only 16-bit grey is wider
}

VImage over_white(const VImage& image) {
  if (image.bands() != 2 && image.bands() != 4) return image;
  const double white = image.format() == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
  return image.flatten(VImage::option()
                           ->set("background", std::vector<double>(image.bands() - 1, white))
                           ->set("max_alpha", white));
}

bool grey_with_grey_profile(const VImage& image) {
  return image.bands() <= 2 && profile_space(image) == ProfileSpace::kGrey;
}

VImage grey_as_srgb(const VImage& image) {
  return through_own_profile(image).value_or(without_profile(image));
}

VImage cmyk_as_srgb(const VImage& image) {
  if (profile_space(image) == ProfileSpace::kCmyk) {
    if (std::optional<VImage> converted = through_own_profile(image)) return *converted;
  }
  return without_profile(image.colourspace(VIPS_INTERPRETATION_sRGB));
}

VImage without_private_metadata(const VImage& image, bool rights) {
  VImage out = image.copy();
  VipsImage* raw = out.get_image();
  gchar** fields = vips_image_get_fields(raw);
  for (gchar** f = fields; *f != nullptr; ++f) {
    const std::string_view name = *f;
    if (name == VIPS_META_ICC_NAME || name == VIPS_META_ORIENTATION) continue;
    if (rights && (name == "exif-ifd0-Artist" || name == "exif-ifd0-Copyright")) {
      const char* field = nullptr;
      if (vips_image_get_string(raw, *f, &field) == 0) {
        // Written back whole, whatever it holds: the saver cuts at this last " (".
        const std::string text = exif_field_text(field);
        if (!text.empty()) {
          vips_image_set_string(raw, *f, (text + " (kept)").c_str());
          continue;
        }
      }
      vips_error_clear();
    }
    vips_image_remove(raw, *f);
  }
  g_strfreev(fields);
  return out;
}

VImage turned_upright(const VImage& image) {
  if (vips_image_get_typeof(image.get_image(), VIPS_META_ORIENTATION) == 0) return image;
  const int orientation = image.get_int(VIPS_META_ORIENTATION);
  if (orientation <= 1 || orientation > 8) return image;
  // Turning reads the pixels out of their order, which a sequential decoder cannot give.
  return image.copy_memory().autorot();
}

namespace {

// EXIF fields that name a device or its owner, by libvips' names for them.
constexpr std::string_view PRIVATE_EXIF_FIELDS[] = {
    "exif-ifd2-MakerNote",       "exif-ifd2-BodySerialNumber", "exif-ifd2-LensSerialNumber",
    "exif-ifd2-CameraOwnerName", "exif-ifd2-ImageUniqueID",    "exif-ifd0-CameraSerialNumber",
};

bool is_private_exif_field(std::string_view name) {
  return name.starts_with("exif-ifd3-") ||  // GPS
         std::find(std::begin(PRIVATE_EXIF_FIELDS), std::end(PRIVATE_EXIF_FIELDS), name) !=
             std::end(PRIVATE_EXIF_FIELDS);
}

// The XMP packet with the copy's pixel size and orientation, without thumbnails, and, with
// `strip_private`, without what says where, with what and by whom it was made and edited.
std::string carried_xmp(std::string_view xmp, const VImage& image, bool strip_private) {
  std::string edited = without_xml_fields(xmp, {"Thumbnails"});
  if (strip_private) {
    edited = without_xml_fields(edited, {"History",
                                         "DerivedFrom",
                                         "Ingredients",
                                         "Pantry",
                                         "GPSLatitude",
                                         "GPSLongitude",
                                         "GPSAltitude",
                                         "GPSAltitudeRef",
                                         "GPSTimeStamp",
                                         "GPSVersionID",
                                         "GPSMapDatum",
                                         "GPSImgDirection",
                                         "GPSImgDirectionRef",
                                         "GPSSpeed",
                                         "GPSSpeedRef",
                                         "GPSDestLatitude",
                                         "GPSDestLongitude",
                                         "GPSProcessingMethod",
                                         "GPSAreaInformation",
                                         "GPSDateStamp",
                                         "GPSDOP",
                                         "GPSMeasureMode",
                                         "GPSSatellites",
                                         "GPSStatus",
                                         "GPSTrack",
                                         "GPSTrackRef",
                                         "GPSHPositioningError",
                                         "GPSDifferential",
                                         "Location",
                                         "City",
                                         "State",
                                         "Country",
                                         "LocationCreated",
                                         "LocationShown",
                                         "SerialNumber",
                                         "LensSerialNumber",
                                         "BodySerialNumber",
                                         "CameraOwnerName",
                                         "OwnerName"});
  }
  const std::string w = std::to_string(image.width());
  const std::string h = std::to_string(image.height());
  // Pixels that were turned upright carry no orientation, and XMP must not turn them again.
  const std::string orientation =
      vips_image_get_typeof(image.get_image(), VIPS_META_ORIENTATION) != 0
          ? std::to_string(image.get_int(VIPS_META_ORIENTATION))
          : "1";
  return with_xml_values(edited, {{"PixelXDimension", w},
                                  {"PixelYDimension", h},
                                  {"ImageWidth", w},
                                  {"ImageLength", h},
                                  {"Orientation", orientation}});
}

}  // namespace

VImage with_carried_metadata(const VImage& image, bool strip_private) {
  VImage out = image.copy();
  VipsImage* raw = out.get_image();
  gchar** fields = vips_image_get_fields(raw);
  for (gchar** f = fields; *f != nullptr; ++f) {
    const std::string_view name = *f;
    if (name == VIPS_META_ICC_NAME || name == VIPS_META_ORIENTATION ||
        name == VIPS_META_EXIF_NAME) {
      continue;
    }
    if (name == VIPS_META_IPTC_NAME && !strip_private) continue;
    if (name == VIPS_META_XMP_NAME) {
      const void* data = nullptr;
      std::size_t size = 0;
      try {
        if (vips_image_get_blob(raw, *f, &data, &size) == 0) {
          const std::string xmp = carried_xmp(
              std::string_view(static_cast<const char*>(data), size), out, strip_private);
          vips_image_set_blob_copy(raw, *f, xmp.data(), xmp.size());
          continue;
        }
        vips_error_clear();
      } catch (const std::runtime_error&) {
        // A packet whose XML cannot be edited goes whole.
      }
    }
    // The first directory's fields, and the EXIF and interoperability ones; the thumbnail's
    // directory (1) goes with its data, and the old pixel size gives way to the saver's.
    const bool exif_field = name.starts_with("exif-ifd") && !name.starts_with("exif-ifd1-") &&
                            name != "exif-ifd0-ImageWidth" && name != "exif-ifd0-ImageLength";
    if (exif_field && !(strip_private && is_private_exif_field(name))) continue;
    vips_image_remove(raw, *f);
  }
  g_strfreev(fields);
  return out;
}

std::string saved(const Picture& picture, const std::function<VipsBlob*()>& save) {
  return on_pixels(picture.format(), [&] { return blob_bytes(UniqueBlob(save())); });
}

Picture held_in_memory(const Picture& picture) {
  return picture.derive(on_pixels(picture.format(), [&] { return picture.image().copy_memory(); }),
                        picture.mode());
}

}  // namespace trelvo
