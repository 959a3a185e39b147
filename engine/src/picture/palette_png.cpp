#include "picture/palette_png.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <libdeflate.h>
#include <libimagequant.h>
#include <omp.h>
#include <zlib.h>

#include "bytes.h"
#include "picture/colour_profile.h"
#include "picture/vips_call.h"

namespace trelvo {

using vips::VImage;

namespace {

using Rgba = std::array<std::uint8_t, 4>;

struct Pixels {
  int width;
  int height;
  std::vector<Rgba> rgba;  // top row first
};

struct GFree {
  void operator()(void* data) const { g_free(data); }
};

Pixels rgba_pixels(VImage image) {
  const VImage grey = image.extract_band(0);
  switch (image.bands()) {
    case 1:
      image = VImage::bandjoin({grey, grey, grey}).bandjoin_const({255});
      break;
    case 2:
      image = VImage::bandjoin({grey, grey, grey, image.extract_band(1)});
      break;
    case 3:
      image = image.bandjoin_const({255});
      break;
    default:
      break;
  }
  std::size_t size = 0;
  const std::unique_ptr<void, GFree> data(image.write_to_memory(&size));
  Pixels pixels{image.width(), image.height(), std::vector<Rgba>(size / sizeof(Rgba))};
  std::memcpy(pixels.rgba.data(), data.get(), pixels.rgba.size() * sizeof(Rgba));
  return pixels;
}

std::uint32_t packed(const Rgba& c) {
  return (static_cast<std::uint32_t>(c[0]) << 24) | (static_cast<std::uint32_t>(c[1]) << 16) |
         (static_cast<std::uint32_t>(c[2]) << 8) | c[3];
}

// The picture's own colours when there are at most 256 of them.
std::optional<std::vector<Rgba>> own_colours(const Pixels& pixels) {
  std::unordered_map<std::uint32_t, Rgba> seen;
  for (const Rgba& c : pixels.rgba) {
    if (seen.try_emplace(packed(c), c).second && seen.size() > 256) return std::nullopt;
  }
  std::vector<Rgba> colours;
  for (const auto& entry : seen) colours.push_back(entry.second);
  std::sort(colours.begin(), colours.end(),
            [](const Rgba& a, const Rgba& b) { return packed(a) < packed(b); });
  return colours;
}

struct LiqAttrFree {
  void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct LiqImageFree {
  void operator()(liq_image* image) const { liq_image_destroy(image); }
};
struct LiqHistogramFree {
  void operator()(liq_histogram* histogram) const { liq_histogram_destroy(histogram); }
};
struct LiqResultFree {
  void operator()(liq_result* result) const { liq_result_destroy(result); }
};

// libimagequant runs its loops on OpenMP teams whose idle threads spin between its many short
// loops: a 1-megapixel copy took 6 cores' time for no gain in wall time, and in a batch those
// threads take the cores of the other files. One thread for the calling thread's loops, restored
// afterwards.
class OneOpenMpThread {
 public:
  OneOpenMpThread() : before_(omp_get_max_threads()) { omp_set_num_threads(1); }
  ~OneOpenMpThread() { omp_set_num_threads(before_); }
  OneOpenMpThread(const OneOpenMpThread&) = delete;
  OneOpenMpThread& operator=(const OneOpenMpThread&) = delete;

 private:
  int before_;
};

// The palette is chosen from a regular sample of at most this many pixels: the quantiser's time
// grows with the distinct colours it is shown, and on fitted photos a sample this size gives
// copies as small and as close to the original as every pixel does.
constexpr double SAMPLE_PIXELS = 100000.0;
// libimagequant's speed 4, what libvips' PNG saver uses by default: faster speeds drop the
// selective dithering that keeps photos' copies small.
constexpr int QUANTISER_SPEED = 4;

void check(liq_error error) {
  if (error != LIQ_OK) {
    throw ImageError("the palette quantiser failed (error " + std::to_string(error) + ")");
  }
}

struct Sample {
  int width;
  int height;
  std::vector<Rgba> rgba;
};

// Every step-th pixel of every step-th row.
Sample sample_of(const Pixels& pixels, int step) {
  Sample sample{(pixels.width + step - 1) / step, (pixels.height + step - 1) / step, {}};
  sample.rgba.reserve(static_cast<std::size_t>(sample.width) * sample.height);
  for (int y = 0; y < pixels.height; y += step) {
    const Rgba* row = pixels.rgba.data() + static_cast<std::size_t>(y) * pixels.width;
    for (int x = 0; x < pixels.width; x += step) sample.rgba.push_back(row[x]);
  }
  return sample;
}

liq_image* new_liq_image(const liq_attr* attr, const std::vector<Rgba>& rgba, int width,
                         int height) {
  liq_image* image = liq_image_create_rgba(attr, rgba.data(), width, height, 0);
  if (image == nullptr) throw ImageError("the palette quantiser refused the picture");
  return image;
}

using UniqueAttr = std::unique_ptr<liq_attr, LiqAttrFree>;
using UniqueResult = std::unique_ptr<liq_result, LiqResultFree>;

UniqueAttr new_attr() {
  UniqueAttr attr(liq_attr_create());
  if (!attr) throw ImageError("the palette quantiser is out of memory");
  check(liq_set_speed(attr.get(), QUANTISER_SPEED));
  check(liq_set_max_colors(attr.get(), 256));
  return attr;
}

std::vector<Rgba> colours_of(liq_result* result) {
  const liq_palette* palette = liq_get_palette(result);
  std::vector<Rgba> colours;
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color& c = palette->entries[i];
    colours.push_back({c.r, c.g, c.b, c.a});
  }
  return colours;
}

// Maps `rgba` (rows of `width` pixels) into `indices` with dithering, to exactly `colours`.
void remap_to(const std::vector<Rgba>& colours, const Rgba* rgba, int width, int height,
              std::uint8_t* indices) {
  const OneOpenMpThread one_thread;
  const UniqueAttr attr = new_attr();
  const std::unique_ptr<liq_histogram, LiqHistogramFree> histogram(
      liq_histogram_create(attr.get()));
  if (!histogram) throw ImageError("the palette quantiser is out of memory");
  for (const Rgba& c : colours) {
    check(liq_histogram_add_fixed_color(histogram.get(), liq_color{c[0], c[1], c[2], c[3]}, 0));
  }
  // The quantiser refuses a histogram of fixed colours alone; one of them, once, suffices.
  const liq_histogram_entry seen{{colours[0][0], colours[0][1], colours[0][2], colours[0][3]}, 1};
  check(liq_histogram_add_colors(histogram.get(), attr.get(), &seen, 1, 0));
  liq_result* raw_result = nullptr;
  check(liq_histogram_quantize(histogram.get(), attr.get(), &raw_result));
  const UniqueResult result(raw_result);
  if (colours_of(result.get()) != colours) {
    throw ImageError("the palette quantiser changed a fixed palette");
  }
  const std::unique_ptr<liq_image, LiqImageFree> image(
      liq_image_create_rgba(attr.get(), rgba, width, height, 0));
  if (!image) throw ImageError("the palette quantiser refused the picture");
  check(liq_set_dithering_level(result.get(), 1.0f));
  check(liq_write_remapped_image(result.get(), image.get(), indices,
                                 static_cast<std::size_t>(width) * height));
}

// Mapping every pixel takes most of the palette step, and libimagequant's own threads gain
// nothing on it, so bands of rows are mapped side by side instead. The bands are the same
// whatever the number of threads, so the copy is too; each band's dithering starts afresh.
constexpr int BAND_ROWS = 64;

std::vector<std::uint8_t> remapped(const Pixels& pixels, const std::vector<Rgba>& colours,
                                   int threads) {
  std::vector<std::uint8_t> indices(pixels.rgba.size());
  const int bands = (pixels.height + BAND_ROWS - 1) / BAND_ROWS;
  std::vector<std::exception_ptr> failures(bands);
  std::atomic<int> next{0};
  const auto work = [&] {
    for (int band; (band = next.fetch_add(1)) < bands;) {
      try {
        const std::size_t first = static_cast<std::size_t>(band) * BAND_ROWS * pixels.width;
        remap_to(colours, pixels.rgba.data() + first, pixels.width,
                 std::min(BAND_ROWS, pixels.height - band * BAND_ROWS), indices.data() + first);
      } catch (...) {
        failures[band] = std::current_exception();
      }
    }
  };
  std::vector<std::jthread> helpers;
  for (int i = 1; i < std::min(threads, bands); ++i) helpers.emplace_back(work);
  work();
  helpers.clear();  // joins them
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return indices;
}

struct Mapped {
  std::vector<Rgba> colours;
  std::vector<std::uint8_t> indices;  // one per pixel, top row first
};

// The palette from a sample, refined by mapping the sample to it (libimagequant then moves each
// colour to the mean of the pixels it stands for), then every pixel mapped to it with dithering.
Mapped adaptive_palette(const Pixels& pixels, int threads) {
  const double count = static_cast<double>(pixels.rgba.size());
  const int step = std::max(1, static_cast<int>(std::ceil(std::sqrt(count / SAMPLE_PIXELS))));
  const Sample sample = sample_of(pixels, step);

  Mapped mapped;
  {
    const OneOpenMpThread one_thread;
    const UniqueAttr attr = new_attr();
    // Destroyed in reverse order: the result before the histogram and the images.
    const std::unique_ptr<liq_image, LiqImageFree> sampled(
        new_liq_image(attr.get(), sample.rgba, sample.width, sample.height));
    const std::unique_ptr<liq_histogram, LiqHistogramFree> histogram(
        liq_histogram_create(attr.get()));
    if (!histogram) throw ImageError("the palette quantiser is out of memory");
    check(liq_histogram_add_image(histogram.get(), attr.get(), sampled.get()));
    liq_result* raw_result = nullptr;
    check(liq_histogram_quantize(histogram.get(), attr.get(), &raw_result));
    const UniqueResult result(raw_result);
    // The image a histogram was made from is spent; mapping needs one of its own.
    const std::unique_ptr<liq_image, LiqImageFree> to_map(
        new_liq_image(attr.get(), sample.rgba, sample.width, sample.height));
    check(liq_set_dithering_level(result.get(), 1.0f));
    std::vector<std::uint8_t> sample_indices(sample.rgba.size());
    check(liq_write_remapped_image(result.get(), to_map.get(), sample_indices.data(),
                                   sample_indices.size()));
    mapped.colours = colours_of(result.get());
  }
  mapped.indices = remapped(pixels, mapped.colours, threads);
  return mapped;
}

std::vector<std::uint8_t> exact_indices(const Pixels& pixels, const std::vector<Rgba>& colours) {
  std::unordered_map<std::uint32_t, std::uint8_t> index_of;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    index_of.emplace(packed(colours[i]), static_cast<std::uint8_t>(i));
  }
  std::vector<std::uint8_t> indices;
  indices.reserve(pixels.rgba.size());
  for (const Rgba& c : pixels.rgba) indices.push_back(index_of.at(packed(c)));
  return indices;
}

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out += type;
  out += data;
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  put32(out, static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// libdeflate's level 9 packs palette rows as small as zlib's level 9 does, in half the time.
constexpr int ROWS_LEVEL = 9;

// Rows with filter type 0 (none), which suits palette indices best.
std::string deflated_rows(const std::vector<std::uint8_t>& indices, int width, int height) {
  std::vector<std::uint8_t> filtered;
  filtered.reserve(indices.size() + height);
  for (int y = 0; y < height; ++y) {
    filtered.push_back(0);
    const auto row = indices.begin() + static_cast<std::ptrdiff_t>(y) * width;
    filtered.insert(filtered.end(), row, row + width);
  }
  const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
      libdeflate_alloc_compressor(ROWS_LEVEL));
  if (!compressor) throw ImageError("cannot start the PNG compression");
  std::string out(libdeflate_zlib_compress_bound(compressor.get(), filtered.size()), '\0');
  const std::size_t size = libdeflate_zlib_compress(compressor.get(), filtered.data(),
                                                    filtered.size(), out.data(), out.size());
  if (size == 0) throw ImageError("the PNG compression failed");
  out.resize(size);
  return out;
}

// The name, compression method 0 and the zlib stream of an iCCP chunk.
std::string iccp_data(const std::string& profile) {
  uLongf length = compressBound(static_cast<uLong>(profile.size()));
  std::string packed(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
                reinterpret_cast<const Bytef*>(profile.data()), static_cast<uLong>(profile.size()),
                9) != Z_OK) {
    throw ImageError("the PNG compression failed");
  }
  packed.resize(length);
  return std::string("ICC profile\0\0", 13) + packed;
}

std::string png_bytes(const std::vector<Rgba>& colours, const std::vector<std::uint8_t>& indices,
                      int width, int height, const std::string& profile) {
  std::string out(PNG_SIGNATURE);
  std::string header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  header += std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits, palette, deflate, no interlace
  put_chunk(out, "IHDR", header);
  if (!profile.empty()) put_chunk(out, "iCCP", iccp_data(profile));
  std::string palette;
  std::string alpha;
  for (const Rgba& c : colours) {
    palette += {static_cast<char>(c[0]), static_cast<char>(c[1]), static_cast<char>(c[2])};
    alpha += static_cast<char>(c[3]);
  }
  put_chunk(out, "PLTE", palette);
  // Entries after the last translucent one are opaque without being listed.
  while (!alpha.empty() && static_cast<unsigned char>(alpha.back()) == 255) alpha.pop_back();
  if (!alpha.empty()) put_chunk(out, "tRNS", alpha);
  put_chunk(out, "IDAT", deflated_rows(indices, width, height));
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace

std::string palette_png(const VImage& image, int threads) {
  // A palette's colours are RGB: PNG readers refuse any other kind of profile on it.
  const std::string profile =
      profile_space(image) == ProfileSpace::kRgb ? profile_bytes(image) : std::string();
  const Pixels pixels = rgba_pixels(image);
  if (std::optional<std::vector<Rgba>> own = own_colours(pixels)) {
    return png_bytes(*own, exact_indices(pixels, *own), pixels.width, pixels.height, profile);
  }
  const Mapped mapped = adaptive_palette(pixels, threads);
  return png_bytes(mapped.colours, mapped.indices, pixels.width, pixels.height, profile);
}

}  // namespace trelvo
