#include "picture/picture_header.h"

#include <algorithm>
#include <cstddef>

#include "bytes.h"
#include "picture/picture.h"
#include "picture/picture_fitting.h"

namespace trelvo {
namespace {

std::uint32_t big_endian(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

struct Size {
  std::uint32_t width;
  std::uint32_t height;

  std::uint64_t pixels() const { return std::uint64_t{width} * height; }
};

std::optional<Size> png_size(std::string_view bytes) {
  if (bytes.size() < 24 || bytes.substr(0, 8) != PNG_SIGNATURE || bytes.substr(12, 4) != "IHDR") {
    return std::nullopt;
  }
  return Size{big_endian(bytes, 16, 4), big_endian(bytes, 20, 4)};
}

bool is_frame_marker(unsigned char marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool is_progressive_frame(unsigned char marker) { return (marker & 0x03) == 0x02; }

struct JpegFrame {
  Size size;
  // Samples over all components, each component at its own sampling.
  std::uint64_t samples = 0;
  // Progressive, or its components in several scans: the decoder then keeps every DCT
  // coefficient of the picture until the last scan.
  bool whole_coefficients = false;
  bool scan_seen = false;  // the first scan header was among the bytes
};

// The frame header, with what the first scan header adds when it is among the bytes.
std::optional<JpegFrame> jpeg_frame(std::string_view bytes) {
  if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xD8) {
    return std::nullopt;
  }
  std::optional<JpegFrame> frame;
  std::uint32_t frame_components = 0;
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<unsigned char>(bytes[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length follows
      at += 2;
      continue;
    }
    if (marker == 0xD9) return std::nullopt;
    if (marker == 0xDA) {
      if (!frame) return std::nullopt;
      if (at + 5 <= bytes.size() && big_endian(bytes, at + 4, 1) < frame_components) {
        frame->whole_coefficients = true;
      }
      frame->scan_seen = true;
      return frame;
    }
    if (is_frame_marker(marker) && !frame) {
      if (at + 10 > bytes.size()) return std::nullopt;
      frame_components = big_endian(bytes, at + 9, 1);
      if (at + 10 + 3 * std::size_t{frame_components} > bytes.size()) return std::nullopt;
      frame = JpegFrame{{big_endian(bytes, at + 7, 2), big_endian(bytes, at + 5, 2)}};
      frame->whole_coefficients = is_progressive_frame(marker);
      std::uint32_t most_h = 1;
      std::uint32_t most_v = 1;
      for (std::uint32_t i = 0; i < frame_components; ++i) {
        const std::uint32_t factors = big_endian(bytes, at + 11 + 3 * i, 1);
        most_h = std::max(most_h, factors >> 4);
        most_v = std::max(most_v, factors & 0x0F);
      }
      for (std::uint32_t i = 0; i < frame_components; ++i) {
        const std::uint32_t factors = big_endian(bytes, at + 11 + 3 * i, 1);
        frame->samples += frame->size.pixels() * std::max(1u, factors >> 4) *
                          std::max(1u, factors & 0x0F) / (most_h * most_v);
      }
    }
    at += 2 + big_endian(bytes, at + 2, 2);
  }
  return frame;
}

// Measured with libvips and libjpeg on 12-MP photos: fitting streams the decoded rows through
// a few strips, about 2 bytes a decoded pixel (a scaled decode has a quarter of them at 1/2); a
// picture that keeps its size is held whole for the check, and the encoder keeps its own
// coefficients for optimised Huffman tables, about 6 bytes a pixel. A PNG is decoded whole.
std::uint64_t jpeg_estimate(const JpegFrame& frame, int max_size, DctScaling scaling) {
  const auto width = static_cast<int>(std::min<std::uint32_t>(frame.size.width, 1u << 30));
  const auto height = static_cast<int>(std::min<std::uint32_t>(frame.size.height, 1u << 30));
  const FitSize fitted = fit_size(width, height, max_size);
  std::uint64_t estimate = frame.size.pixels() * 6;
  if (fitted != FitSize{width, height}) {
    const auto shrink =
        static_cast<std::uint64_t>(dct_shrink(width, height, fitted.width, fitted.height, scaling));
    estimate = frame.size.pixels() * 2 / (shrink * shrink);
  }
  if (frame.whole_coefficients) estimate += frame.samples * 2;
  return estimate;
}

}  // namespace

std::optional<std::uint64_t> reencoding_bytes_estimate(std::string_view bytes, int max_size,
                                                       DctScaling scaling) {
  if (const std::optional<Size> size = png_size(bytes)) return size->pixels() * 4;
  const std::optional<JpegFrame> frame = jpeg_frame(bytes);
  if (!frame) return std::nullopt;
  return jpeg_estimate(*frame, max_size, scaling);
}

std::optional<std::uint64_t> reencoding_bytes_estimate_from_head(std::string_view head,
                                                                 int max_size) {
  if (const std::optional<Size> size = png_size(head)) return size->pixels() * 4;
  const std::optional<JpegFrame> frame = jpeg_frame(head);
  if (!frame || !frame->scan_seen) return std::nullopt;
  return jpeg_estimate(*frame, max_size, DctScaling::kTwiceFitted);
}

std::optional<JpxSize> jpx_size(std::string_view bytes) {
  // SOC, then SIZ: its length, capabilities, the reference grid's size and the image's offset
  // on it, the tile grid (four numbers), and the number of components.
  constexpr std::string_view START("\xFF\x4F\xFF\x51", 4);
  const std::size_t at = bytes.find(START);
  if (at == std::string_view::npos || at + 4 + 38 > bytes.size()) return std::nullopt;
  const std::size_t siz = at + 4;
  const std::uint32_t width = big_endian(bytes, siz + 4, 4);
  const std::uint32_t height = big_endian(bytes, siz + 8, 4);
  const std::uint32_t x_offset = big_endian(bytes, siz + 12, 4);
  const std::uint32_t y_offset = big_endian(bytes, siz + 16, 4);
  if (x_offset >= width || y_offset >= height) return std::nullopt;
  return JpxSize{width - x_offset, height - y_offset, big_endian(bytes, siz + 36, 2)};
}

}  // namespace trelvo
