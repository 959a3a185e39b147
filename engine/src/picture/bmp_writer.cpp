#include "picture/bmp_writer.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bytes.h"
#include "picture/colour_profile.h"
#include "picture/picture_fitting.h"
#include "picture/pixel_steps.h"

namespace trelvo {

using vips::VImage;

namespace {

constexpr std::uint32_t INFO_HEADER = 40;
constexpr std::uint32_t V5_HEADER = 124;
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t LCS_SRGB = 0x73524742;          // "sRGB"
constexpr std::uint32_t PROFILE_EMBEDDED = 0x4D424544;  // "MBED"
constexpr std::uint32_t LCS_GM_IMAGES = 4;              // the perceptual intent
constexpr std::uint32_t PELS_72_DPI = 2835;

std::string pixel_bytes(const VImage& image) {
  std::size_t size = 0;
  void* data = image.write_to_memory(&size);
  std::string bytes(static_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

struct Indexed {
  std::vector<std::uint32_t> colours;  // 0xRRGGBB
  std::vector<std::uint8_t> indices;   // one per pixel, top row first
};

// The colour table and indices of 8-bit grey or RGB pixels; nothing when they hold more than
// 256 colours.
std::optional<Indexed> indexed(const std::string& pixels, int bands) {
  Indexed out;
  out.indices.reserve(pixels.size() / bands);
  std::unordered_map<std::uint32_t, std::uint8_t> index_of;
  for (std::size_t at = 0; at < pixels.size(); at += bands) {
    const auto s = [&](int band) { return byte_at(pixels, at + band); };
    const std::uint32_t colour = bands == 1 ? s(0) * 0x010101u : (s(0) << 16) | (s(1) << 8) | s(2);
    auto [it, added] = index_of.try_emplace(colour, static_cast<std::uint8_t>(out.colours.size()));
    if (added) {
      if (out.colours.size() == 256) return std::nullopt;
      out.colours.push_back(colour);
    }
    out.indices.push_back(it->second);
  }
  return out;
}

struct Layout {
  int width;
  int height;
  int bits;
  std::uint32_t colours;  // table entries
  bool alpha;             // 32 bits with an alpha mask
  std::uint32_t pels_per_metre_x;
  std::uint32_t pels_per_metre_y;
};

// The file and information headers, the colour table's place left to the caller. A colour
// profile goes after the pixels, named by a version 5 header, as does alpha; other pictures get
// the plain 40-byte header that every reader knows.
std::string headers(const Layout& l, std::size_t stride, const std::string& profile) {
  const std::uint32_t header = profile.empty() && !l.alpha ? INFO_HEADER : V5_HEADER;
  const std::uint32_t offset = 14 + header + 4 * l.colours;
  const std::size_t pixels_end = offset + stride * l.height;
  std::string out;
  out.reserve(pixels_end + profile.size());
  out += "BM";
  put_le32(out, static_cast<std::uint32_t>(pixels_end + profile.size()));
  put_le32(out, 0);
  put_le32(out, offset);
  put_le32(out, header);
  put_le32(out, static_cast<std::uint32_t>(l.width));
  put_le32(out, static_cast<std::uint32_t>(l.height));  // bottom row first
  put_le16(out, 1);
  put_le16(out, static_cast<std::uint32_t>(l.bits));
  put_le32(out, l.alpha ? BI_BITFIELDS : BI_RGB);
  put_le32(out, static_cast<std::uint32_t>(stride * l.height));
  put_le32(out, l.pels_per_metre_x);
  put_le32(out, l.pels_per_metre_y);
  put_le32(out, l.colours);
  put_le32(out, 0);
  if (header == V5_HEADER) {
    for (const std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) {
      put_le32(out, l.alpha ? mask : 0);
    }
    put_le32(out, profile.empty() ? LCS_SRGB : PROFILE_EMBEDDED);
    out.append(36 + 12, '\0');  // no end points, no gamma
    put_le32(out, LCS_GM_IMAGES);
    put_le32(out, profile.empty() ? 0 : static_cast<std::uint32_t>(pixels_end - 14));
    put_le32(out, static_cast<std::uint32_t>(profile.size()));
    put_le32(out, 0);
  }
  return out;
}

// An uncompressed BMP of 1, 4 or 8 bits per pixel, as few as the colour table needs.
std::string palette_bmp_bytes(const Indexed& picture, int width, int height,
                              const std::string& profile) {
  const std::size_t count = picture.colours.size();
  const int bits = count <= 2 ? 1 : count <= 16 ? 4 : 8;
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  std::string out = headers(
      {width, height, bits, static_cast<std::uint32_t>(count), false, PELS_72_DPI, PELS_72_DPI},
      stride, profile);
  for (const std::uint32_t colour : picture.colours) {
    out += static_cast<char>(colour & 0xFF);
    out += static_cast<char>((colour >> 8) & 0xFF);
    out += static_cast<char>((colour >> 16) & 0xFF);
    out += '\0';
  }
  for (int y = height - 1; y >= 0; --y) {
    std::string row(stride, '\0');
    const std::uint8_t* indices = picture.indices.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const int bit = x * bits;
      row[bit / 8] = static_cast<char>(static_cast<unsigned char>(row[bit / 8]) |
                                       (indices[x] << (8 - bits - bit % 8)));
    }
    out += row;
  }
  return out + profile;
}

std::uint32_t pels_per_metre(double pixels_per_mm) {
  // libvips' 1 pixel per millimetre means that the source gave no resolution.
  if (!(pixels_per_mm > 1.0) || pixels_per_mm > 1e6) return PELS_72_DPI;
  return static_cast<std::uint32_t>(std::lround(pixels_per_mm * 1000));
}

// 24 bits per pixel, or 32 with alpha, from 8-bit RGB or RGBA samples.
std::string true_colour_bmp_bytes(const std::string& pixels, const VImage& image,
                                  const std::string& profile) {
  const int width = image.width();
  const int height = image.height();
  const bool alpha = image.bands() == 4;
  const int bits = alpha ? 32 : 24;
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  std::string out = headers(
      {width, height, bits, 0, alpha, pels_per_metre(image.xres()), pels_per_metre(image.yres())},
      stride, profile);
  const std::size_t row_samples = static_cast<std::size_t>(width) * image.bands();
  for (int y = height - 1; y >= 0; --y) {
    const char* from = pixels.data() + static_cast<std::size_t>(y) * row_samples;
    for (int x = 0; x < width; ++x, from += image.bands()) {
      out += from[2];  // stored blue, green, red, alpha
      out += from[1];
      out += from[0];
      if (alpha) out += from[3];
    }
    out.append(stride - static_cast<std::size_t>(width) * (bits / 8), '\0');
  }
  return out + profile;
}

// The pixels as grey, RGB or RGBA in 8 bits, with the profile that describes them if any. BMP
// holds no grey profile: grey that one describes goes to sRGB through it.
VImage bmp_samples(const Picture& picture) {
  VImage image = in_eight_bit_colour(picture);
  if (grey_with_grey_profile(image)) image = grey_as_srgb(image);
  const ProfileSpace space = profile_space(image);
  // What is left of a grey or CMYK profile describes no pixels of these; readers ignore it.
  if (space == ProfileSpace::kGrey || space == ProfileSpace::kCmyk) image = without_profile(image);
  if (image.bands() == 2) image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  return image;
}

}  // namespace

std::string encode_bmp(const Picture& picture) {
  const VImage image = vips_call([&] { return bmp_samples(picture); });
  const std::string profile = profile_bytes(image);
  const bool palette = picture.mode() == PictureMode::kP || picture.mode() == PictureMode::kBilevel;
  const std::string pixels = on_pixels(picture.format(), [&] { return pixel_bytes(image); });
  if (image.bands() != 4) {
    std::optional<Indexed> table = indexed(pixels, image.bands());
    if (!table && palette) {
      // A palette picture that fitting gave more colours: an adaptive palette like the PNG rule's.
      table = vips_call([&] {
        const UniqueBlob png(image.pngsave_buffer(VImage::option()->set("palette", true)));
        const VImage reduced = VImage::pngload_buffer(png.get());
        return indexed(pixel_bytes(reduced), reduced.bands());
      });
    }
    if (table) return palette_bmp_bytes(*table, image.width(), image.height(), profile);
  }
  return true_colour_bmp_bytes(pixels, image, profile);
}

}  // namespace trelvo
