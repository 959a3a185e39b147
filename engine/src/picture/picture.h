// Decoded pictures and the picture rules that every route shares: decoding with the format
// recognised from the content, the modes the engine tells apart, fitting to the size limit,
// conversion to RGB, and the encoders. Failures throw ImageError with one line that says what is
// wrong: "damaged PNG data (incorrect data check)" when the source's data is at fault.
#ifndef TRELVO_ENGINE_PICTURE_H_
#define TRELVO_ENGINE_PICTURE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vips/vips8>

#include "picture/image_format.h"
#include "picture/png_check.h"
#include "picture/tiff_tags.h"
#include "picture/vips_call.h"
#include "platform/file_io.h"
#include "trelvo/engine/settings.h"

namespace trelvo {

// The modes a picture is carried in. Every sample layout a decoder presents is mapped to one of
// them on opening (see Picture::open_file), or the picture is refused with a message naming it.
// All are 8 bits per sample except kGrey16.
enum class PictureMode { kRgb, kRgba, kL, kLa, kP, kCmyk, kGrey16, kBilevel };

// The short tag of a mode: "RGB", "RGBA", "L", "LA", "P", "CMYK", "I;16", "1".
std::string_view mode_name(PictureMode mode);

// Refuses pictures whose header claims more pixels than this, before any pixel is decoded.
inline constexpr std::uint64_t MAX_PICTURE_PIXELS = 16384ull * 16384ull;
// What a decoder may hold of a whole picture: a progressive JPEG's coefficients, an interlaced
// PNG's pixels. A picture that needs more is refused from its header, before any pixel is
// decoded; the rest of re-encoding it must fit in a worker's memory beside this.
inline constexpr std::uint64_t MAX_WHOLE_DECODE_BYTES = 512ull << 20;

// How opening treats a TIFF of several pages and a HEIF file of several pictures, whose later
// pages are content as much as the first.
enum class LaterPages {
  kRefuse,  // fail, for a copy that would keep the first alone
  kCount,   // open the first and count them all (see Picture::pages)
};

// The failure of a TIFF of `pages` pages or a HEIF file of as many pictures, which a copy of the
// first alone would lose.
[[noreturn]] void refuse_later_pages(ImageFormat format, int pages);

// How small a JPEG that is fitted may be decoded by its own scaling (1/2, 1/4 or 1/8).
enum class DctScaling {
  // To no less than twice the fitted size: the scaled decode of a drawn picture (lines, a zone
  // plate) aliases where its block edges fall, which only a Lanczos step of at least 2x hides.
  kTwiceFitted,
  // To no less than the fitted size: a 12-MP photo fitted to 1280 takes 30 % less processor time
  // (every coefficient is still read) and streams a quarter of the pixels, for a copy that differs
  // from the plain decode's by 45 to 57 dB PSNR on photos and 300-dpi scans of text, and whose
  // SSIM against a Lanczos resample of every pixel is up to 0.005 below vipsthumbnail's.
  kFitted,
};

// The factor (1, 2, 4 or 8) by which a JPEG of `width` x `height` is decoded for a fitted size
// of `min_width` x `min_height` under `scaling`.
int dct_shrink(int width, int height, int min_width, int min_height, DctScaling scaling);

// A decoded picture. Pixels are computed lazily, when an encoder pulls them; a damaged or
// truncated source then fails the encode instead of yielding padded pixels, and the encoders
// return nothing until every pixel has been decoded without a fault.
//
// On opening, a decoder's layout is brought to a mode: 1-, 2- and 4-bit grey and palettes come
// as 8 bits (a one-bit PNG as kBilevel, a palette PNG as kP); 16-bit colour, 16-bit CMYK and
// 32-bit integer samples are brought to 8 bits; 32-bit float samples are read as 0 to 1 in the
// picture's own colour space; CIELAB (8 and 16 bits) becomes sRGB; CMYK with alpha drops the
// alpha (only TIFF carries it, and TIFF copies drop alpha); 16-bit grey stays. Signed integer and
// complex samples, CIELAB with alpha and pictures with more than four channels (CMYK with alpha
// aside) are refused.
class Picture {
 public:
  // Opens a file; the file stays open while the picture (or one derived from it) lives, and a
  // descriptor it reads through must too.
  static Picture open_file(const ReadSource& file, LaterPages later = LaterPages::kRefuse);
  // As open_file, then runs `use` on the picture while a PNG's image data are inflated to their
  // end on a thread of their own, so that the check and the decoder read them side by side; the
  // decoder reads nothing before the layout and the CRCs have passed. What `use` returns comes
  // back once both succeed; a fault of the image data is thrown in place of whatever `use`
  // threw, so that a damaged file fails the same way whichever ends first.
  static std::string open_file_for(const ReadSource& file, LaterPages later,
                                   const std::function<std::string(const Picture&)>& use);
  // Opens encoded bytes held in memory; the bytes are copied. Later pages are refused.
  static Picture open_memory(std::string_view bytes);
  // Decoded 8-bit samples that the caller holds in memory (grey, sRGB or CMYK, by the image's
  // interpretation), used where they are: the memory must outlive this picture, every picture
  // derived from it and every encode of them. Its format reads as TIFF, the file such samples
  // would come from.
  static Picture from_pixels(vips::VImage image);

  int width() const { return image_.width(); }
  int height() const { return image_.height(); }
  PictureMode mode() const { return mode_; }
  ImageFormat format() const { return format_; }
  const vips::VImage& image() const { return image_; }

  // The same picture decoded again at a reduced scale where the format allows it (JPEG, WebP),
  // never below min_width x min_height, and for JPEG by dct_shrink() under the picture's
  // DctScaling. The plain picture otherwise.
  vips::VImage decode_at_least(int min_width, int min_height) const;

  // The same picture, decoded under `scaling` when it is a JPEG to be fitted. Pictures derived
  // from it keep it.
  Picture with_dct_scaling(DctScaling scaling) const;

  // Whether the source carried an EXIF block.
  bool had_exif() const;
  // The text fields of `tags` of a TIFF source (see tiff_texts), which its decoder leaves aside;
  // nothing for other sources.
  std::vector<TiffText> tiff_source_texts(std::span<const std::uint16_t> tags) const;

  // The frames of an animated PNG or WebP, of which only the first is decoded (for PNG, the still
  // picture that viewers without animation show); 0 for a still picture.
  int animation_frames() const;
  // The pages of a TIFF or the top-level pictures of a HEIF file opened with LaterPages::kCount;
  // 1 for every other picture.
  int pages() const;
  // Page `index` of pages(), decoded from the same source, with this picture's keeping of rights:
  // a TIFF's in their order, a HEIF file's with its primary picture (the one opened) first and
  // the others in the order of the file. Page 0 is this picture as opened.
  Picture page(int index) const;
  // Whether the source is a HEIF file that holds an image sequence besides its primary picture,
  // which alone is decoded.
  bool has_image_sequence() const;

  // A picture with new pixels in the given mode, from the same source.
  Picture derive(vips::VImage image, PictureMode mode) const;

  // The same picture, whose encoders keep what `settings` keep of its metadata: with
  // strip_private its copyright and artist besides its orientation and colour profile (see
  // without_private_metadata), with keep_metadata its EXIF, XMP and IPTC (see
  // with_carried_metadata). Pictures derived from it keep them too.
  Picture keeping(const CompressSettings& settings) const;
  bool keeps_rights() const { return keeps_rights_; }
  bool keeps_metadata() const { return keeps_metadata_; }

 private:
  struct Source;
  Picture(std::shared_ptr<const Source> source, vips::VImage image, PictureMode mode);
  // Refuses absurd pixel counts, settles the sample depth and tells the mode.
  static Picture checked(std::shared_ptr<const Source> source, vips::VImage image);
  // open_file with `part` of a PNG's check.
  static Picture open_file_checking(const ReadSource& file, LaterPages later, PngCheckPart part);

  std::shared_ptr<const Source> source_;
  vips::VImage image_;
  PictureMode mode_;
  ImageFormat format_;
  bool keeps_rights_ = false;
  bool keeps_metadata_ = false;
  DctScaling dct_scaling_ = DctScaling::kTwiceFitted;
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PICTURE_H_
