// How a file is compressed: one value that travels unchanged from a front end to every route.
// Each field changes the copies it makes, so each is in the record of how a copy was made
// (batch/copy_record.h).
#ifndef TRELVO_ENGINE_SETTINGS_H_
#define TRELVO_ENGINE_SETTINGS_H_

#include <array>
#include <cstdint>

namespace trelvo {

struct CompressSettings {
  // 20..90, given unchanged to every lossy encoder. 60 keeps photos clean at a third of their
  // camera size.
  int quality = 60;
  // The longest side of a picture in pixels: 0 (no limit), 1024, 1280 or 1920; a value not above
  // 0 means no limit. 1280 fills a laptop screen, which is where mailed documents are read.
  int max_size = 1280;
  // Off by default, so that a copy is what the encoders made. On, a copy that is not smaller than
  // its input is replaced by the input's own bytes, so that none is larger. With strip_private
  // they stand in without their private metadata, pixels untouched, and the copy is weighed
  // against what is left (an Office package keeps its other parts as stored); a TIFF or HEIF
  // picture, a PDF or a .doc whose own bytes hold private metadata fails instead, as that is not
  // taken out of their bytes.
  bool never_larger = false;
  // Off by default, so that a copy is dated when it was made. On, it takes the input's access and
  // modification times as they were before the input was read, for tools that sort or sync by
  // date.
  bool keep_dates = false;
  // The size in bytes a copy should not exceed; 0 means none, which is the default, so that one
  // pass at the chosen quality and limit makes the copy. Above 0, a copy above it is made again
  // with a lower quality and then a smaller limit, and the copy at the highest settings that fits
  // is kept, or the smallest when none fits.
  std::uint64_t target_size = 0;
  // Off by default, so that a copy changes only what re-encoding changes: re-encoded pictures keep
  // their orientation (a PNG copy's pixels are turned instead) and colour profile alone, while the
  // stored bytes a copy keeps (its other pictures, and every picture that never_larger keeps) hold
  // all their metadata, as do the document's properties. On, camera, location, maker notes,
  // thumbnails and editing history leave the pictures, kept ones too, and the authors leave the
  // document's properties, comments and tracked changes, as do its custom properties and creating
  // program; orientation, colour profile, copyright and artist stay (see the --strip-private help
  // for where).
  bool strip_private = false;
  // Pixels per inch of the size a picture is shown at in its document: 0 (off, the default, so
  // that only the longest-side limit applies), or 72..600 such as 150 for screen and e-mail and
  // 220 for print. Where both apply the smaller size wins.
  int fit_dpi = 0;
  // Off by default, so that a copy tells nothing of its camera, place or time unless asked. On,
  // re-encoded pictures carry their EXIF, XMP and IPTC (date taken, camera, captions) as far as the
  // copy's format and encoder can (the --keep-metadata help says which), less thumbnails and the
  // old pixel size, which the copy's own replaces; with strip_private as well, location, serial
  // numbers, owner names, maker notes, IPTC and editing history still go.
  bool keep_metadata = false;
  // Off by default, so that a copy changes only its pictures and how its file is packed. On, it
  // also loses what no viewer or printer shows: in a PDF, an authoring program's private editing
  // data on pages and forms, and the thumbnails of its pages and XMP, which viewers draw from the
  // pages themselves; and its large inline images become image objects, re-encoded as the others.
  // Its palette pictures of at most 16 colours that the size limits leave as they are keep their
  // palette and pixels, re-packed without loss.
  // In an Office package, media pictures whose copies are equal become one part, and those that
  // no relationship names go, and the parts that are not pictures are deflated at the strongest
  // level where that is smaller than as stored.
  bool deep = false;
  // Off by default, so that a PNG picture stays a PNG. On, an Office package's PNG media picture
  // without transparency that looks like a photo by PHOTO_RULE (photo_rule.h) becomes a JPEG part
  // at the chosen quality where that is under the rule's share of the bytes of the PNG it would
  // otherwise keep, its name, content type and every relationship to it changed with it;
  // screenshots and line art stay PNG. In a PDF, whose pictures become JPEG without it, an image
  // stored losslessly without a mask that does not look like a photo keeps its stored data.
  bool convert_photos = false;

  bool operator==(const CompressSettings&) const = default;
};

// The values the settings may take: the engine takes any copy's settings within these, and the
// front ends offer and describe them from here.
struct SettingsLimits {
  int least_quality = 20;
  int most_quality = 90;
  // The longest sides the front ends offer, 0 (no limit) first; the engine takes any other.
  std::array<int, 4> max_sizes = {0, 1024, 1280, 1920};
  // fit_dpi is 0 (off) or within these.
  int least_fit_dpi = 72;
  int most_fit_dpi = 600;
  // The resolutions the window offers and the help names: for screen and e-mail, and for print.
  int screen_dpi = 150;
  int print_dpi = 220;
};

inline constexpr SettingsLimits SETTINGS_LIMITS{};

// Throws std::invalid_argument with one line naming the first field outside SETTINGS_LIMITS.
void check_settings(const CompressSettings& settings);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_SETTINGS_H_
