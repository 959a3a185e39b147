// HEIF files with HEVC pictures, written through libheif itself: libvips' saver cannot tell
// x265 how many threads to use, and x265's pool then takes every core of the machine.
#ifndef TRELVO_ENGINE_HEIF_WRITER_H_
#define TRELVO_ENGINE_HEIF_WRITER_H_

#include <string>
#include <vector>

#include <vips/vips8>

namespace trelvo {

// The bytes of a HEIF file holding `image` (8-bit sRGB, 3 bands, or 4 with alpha) at `quality`
// 1 to 100, with its ICC profile when it has one and no other metadata; x265 runs on at most
// `threads` threads. Pixels are pulled from the image here, so the caller's guard for libvips
// errors must be around this call. Throws ImageError with libheif's message.
std::string heif_file(const vips::VImage& image, int quality, int threads);
// The same for several pictures, in their order, the first of them the file's primary picture.
std::string heif_file(const std::vector<vips::VImage>& images, int quality, int threads);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_HEIF_WRITER_H_
