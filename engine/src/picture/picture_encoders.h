// The encoders of the picture rules, one a copy format: PNG, JPEG, WebP, HEIF and TIFF.
#ifndef TRELVO_ENGINE_PICTURE_ENCODERS_H_
#define TRELVO_ENGINE_PICTURE_ENCODERS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace trelvo {

// The PNG re-encoding rule: with a source over 300 KiB or any size limit set, reduce to an
// adaptive palette of at most 256 colours; otherwise re-encode losslessly. `picture` is fitted.
// The colour profile is carried; grey with a grey profile, which no palette can carry, is written
// as 8-bit grey instead of a palette. Pixels that an EXIF orientation turns are turned, and the
// copy carries no orientation.
// The palette's work may use up to `threads` threads; the copy is the same whatever their number.
std::string encode_png(const Picture& picture, std::uint64_t source_bytes, int max_size,
                       int threads = 1);

// Pictures above this many pixels get JPEG's standard entropy-coding tables instead of
// optimised ones, which would hold the whole picture's coefficients in memory while encoding.
inline constexpr std::uint64_t MAX_OPTIMISED_JPEG_PIXELS = 32ull * 1024 * 1024;

// JPEG at `quality` with optimised entropy coding up to MAX_OPTIMISED_JPEG_PIXELS. Refuses alpha
// and palette pictures as the encoder of such a format would. The copy carries an EXIF block only
// when the source had one.
std::string encode_jpeg(const Picture& picture, int quality);
// WebP copies, like JPEG ones, carry no EXIF block that their source lacked.
std::string encode_webp(const Picture& picture, int quality);
// HEIF (HEVC) keeps the colour profile and carries no EXIF block: the pixels that the HEIF
// decoder hands over are already turned as the file's own transforms say, so the block would
// hold only a resolution. x265 runs on at most `threads` threads.
std::string encode_heif(const Picture& picture, int quality, int threads = 1);
// The same for several pictures of one source in one file, the first its primary picture.
std::string encode_heif(const std::vector<Picture>& pictures, int quality, int threads = 1);
// TIFF with JPEG compression: RGB, grey and CMYK stay (16-bit and bilevel grey as 8-bit grey),
// as does grey with alpha and a grey profile, without the alpha; every other mode becomes RGB.
// A picture that keeps its rights keeps the artist and copyright of a TIFF source; one that keeps
// its metadata keeps those, its description, camera, program, date and computer.
std::string encode_tiff_jpeg(const Picture& picture, int quality);
// TIFF in CCITT G4 at one bit a pixel, for a grey picture whose every sample is 0 or 255 (see
// is_bilevel), which it holds exactly; its metadata kept as encode_tiff_jpeg keeps them.
std::string encode_tiff_bilevel(const Picture& picture);
// Whether the picture is 8-bit grey whose every sample is 0 or 255: a fax or a thresholded scan.
// Reads every pixel of a grey picture, which one read in sequence gives only once: hold it in
// memory first.
bool is_bilevel(const Picture& picture);
}  // namespace trelvo

#endif  // TRELVO_ENGINE_PICTURE_ENCODERS_H_
