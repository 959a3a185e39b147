// The steps on a picture's pixels that its decoding, fitting and encoders share.
#ifndef TRELVO_ENGINE_PIXEL_STEPS_H_
#define TRELVO_ENGINE_PIXEL_STEPS_H_

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <vips/vips8>

#include "picture/picture.h"
#include "picture/vips_blob.h"
#include "picture/vips_call.h"

namespace trelvo {

// 16-bit grey as 8 bits; other pictures as they are.
vips::VImage to_eight_bit(const vips::VImage& image);

// Grey or RGB with alpha composited over white, as on a page; other pictures as they are.
vips::VImage over_white(const vips::VImage& image);

// Grey (with or without alpha) that a grey colour profile describes.
bool grey_with_grey_profile(const vips::VImage& image);

// 8-bit grey samples that a grey profile describes, as sRGB for a picture that must be RGB, which
// no grey profile can describe. A profile that the colour engine cannot read goes without
// converting: no reader could show the grey through it either.
vips::VImage grey_as_srgb(const vips::VImage& image);

// CMYK as sRGB through the picture's own CMYK profile, or libvips' generic press profile when it
// has none or one that the colour engine cannot read; either way without a profile, since the
// CMYK one no longer describes the pixels.
vips::VImage cmyk_as_srgb(const vips::VImage& image);

// Everything but the colour profile and the orientation goes: EXIF blocks with their thumbnails
// and maker notes, XMP, IPTC, comments. The savers rebuild a minimal EXIF for the orientation,
// and for the copyright and the artist when `rights` keeps their EXIF fields (JPEG and WebP
// copies carry them; PNG, HEIF and BMP copies do not, and TIFF copies carry those of a TIFF
// source's own tags, which its decoder leaves aside).
vips::VImage without_private_metadata(const vips::VImage& image, bool rights = false);

// What a copy carries of its metadata when they are kept: the colour profile, the orientation,
// EXIF (the savers write it anew, with the copy's own pixel size), XMP and IPTC; EXIF's thumbnail
// and its directory, Photoshop data, comments and the other fields go, and XMP's thumbnails and
// old pixel size. With `strip_private`, also EXIF's GPS directory, maker notes, serial numbers and
// owner's name, XMP's location, serial numbers, owner's name and editing history, and IPTC.
vips::VImage with_carried_metadata(const vips::VImage& image, bool strip_private);

// The pixels turned as their EXIF orientation says, without the orientation, for a format whose
// viewers would not turn them (PNG, whose EXIF chunk few of them read); the image itself when it
// is upright already. A turned picture is decoded into memory at once.
vips::VImage turned_upright(const vips::VImage& image);

// The picture decoded whole into memory, for work that reads its pixels more than once, which
// a picture read in sequence gives only once; a damaged source fails here as its encoder would.
Picture held_in_memory(const Picture& picture);

// Pixels are computed while a saver runs, so this is where damaged sources fail; the bytes come
// back only when every pixel decoded without a fault.
std::string saved(const Picture& picture, const std::function<VipsBlob*()>& save);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PIXEL_STEPS_H_
