#include "picture/picture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "picture/colour_profile.h"
#include "picture/pixel_steps.h"

namespace trelvo {

using vips::VImage;

namespace {

std::string pixel_bytes(const VImage& image) {
  std::size_t size = 0;
  void* data = image.write_to_memory(&size);
  std::string bytes(static_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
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
    const auto s = [&](int band) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(pixels[at + band]));
    };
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

// An uncompressed BMP of 1, 4 or 8 bits per pixel, as few as the colour table needs. A colour
// profile goes after the pixels, named by a version 5 header; without one the header is the
// plain 40-byte one.
std::string palette_bmp_bytes(const Indexed& picture, int width, int height,
                              const std::string& profile) {
  const std::size_t count = picture.colours.size();
  const int bits = count <= 2 ? 1 : count <= 16 ? 4 : 8;
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  const std::uint32_t header = profile.empty() ? 40 : 124;
  const std::uint32_t offset = 14 + header + 4 * static_cast<std::uint32_t>(count);
  const std::size_t pixels_end = offset + stride * height;
  const std::size_t size = pixels_end + profile.size();
  std::string out;
  out.reserve(size);
  out += "BM";
  put32(out, static_cast<std::uint32_t>(size));
  put32(out, 0);
  put32(out, offset);
  put32(out, header);
  put32(out, static_cast<std::uint32_t>(width));
  put32(out, static_cast<std::uint32_t>(height));
  put16(out, 1);
  put16(out, static_cast<std::uint32_t>(bits));
  put32(out, 0);  // no compression
  put32(out, static_cast<std::uint32_t>(stride * height));
  put32(out, 2835);  // 72 dpi
  put32(out, 2835);
  put32(out, static_cast<std::uint32_t>(count));
  put32(out, 0);
  if (!profile.empty()) {
    out.append(16, '\0');       // no bit masks
    put32(out, 0x4D424544);     // "MBED": an embedded profile
    out.append(36 + 12, '\0');  // no end points, no gamma
    put32(out, 4);              // LCS_GM_IMAGES, the perceptual intent
    put32(out, static_cast<std::uint32_t>(pixels_end - 14));  // from the header's start
    put32(out, static_cast<std::uint32_t>(profile.size()));
    put32(out, 0);
  }
  for (const std::uint32_t colour : picture.colours) {
    out += static_cast<char>(colour & 0xFF);
    out += static_cast<char>((colour >> 8) & 0xFF);
    out += static_cast<char>((colour >> 16) & 0xFF);
    out += '\0';
  }
  for (int y = height - 1; y >= 0; --y) {  // bottom row first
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

// A palette picture without alpha as a palette BMP: its own colours when fitting left it at
// most 256 of them, else an adaptive palette like the PNG rule's.
std::optional<std::string> palette_bmp(const Picture& picture) {
  VImage image = picture.image();
  if (image.bands() != 1 && image.bands() != 3) return std::nullopt;
  std::optional<Indexed> table =
      on_pixels(picture.format(), [&] { return indexed(pixel_bytes(image), image.bands()); });
  if (!table) {
    table = vips_call([&] {
      const UniqueBlob png(image.pngsave_buffer(VImage::option()->set("palette", true)));
      const VImage reduced = VImage::pngload_buffer(png.get());
      return indexed(pixel_bytes(reduced), reduced.bands());
    });
  }
  if (!table) return std::nullopt;
  // A palette's colours are RGB, which only an RGB profile describes.
  const std::string profile =
      profile_space(image) == ProfileSpace::kRgb ? profile_bytes(image) : std::string();
  return palette_bmp_bytes(*table, image.width(), image.height(), profile);
}

}  // namespace

std::string encode_bmp(const Picture& picture) {
  // A palette BMP carries only an RGB profile; ImageMagick's writer carries the others.
  const ProfileSpace profile = profile_space(picture.image());
  if ((picture.mode() == PictureMode::kP || picture.mode() == PictureMode::kBilevel) &&
      (profile == ProfileSpace::kNone || profile == ProfileSpace::kRgb)) {
    if (std::optional<std::string> bmp = palette_bmp(picture)) return std::move(*bmp);
  }
  const VImage image = without_private_metadata(in_eight_bit_colour(picture));
  return saved(picture,
               [&] { return image.magicksave_buffer(VImage::option()->set("format", "bmp")); });
}

}  // namespace trelvo
