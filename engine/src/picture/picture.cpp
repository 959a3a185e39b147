#include "picture/picture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <future>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bytes.h"
#include "picture/bmp_reader.h"
#include "picture/heif_boxes.h"
#include "picture/png_check.h"
#include "picture/tiff_page_view.h"
#include "picture/vips_blob.h"
#include "picture/vips_runtime.h"
#include "platform/file_io.h"

namespace trelvo {

using vips::VImage;
using vips::VOption;
using vips::VSource;

namespace {

// Must stay at 29 or more: `check_interlaced_png` reads the interlace byte at offset 28 and lets a
// shorter head pass.
constexpr std::size_t SNIFF_BYTES = 32;

// A one-bit grey PNG decodes to 8-bit grey; only its header tells it apart from mode L.
bool is_bilevel_png(std::string_view head) {
  // Offset 24 is the bit depth and 25 the colour type, after the 8-byte signature, the 8-byte
  // chunk head and two 4-byte sides. A head too short to hold both counts as not bilevel.
  return head.size() >= 26 && head[24] == 1 && head[25] == 0;
}

// Also handed to the PNG and BMP checks as a callback, so that those formats are measured before
// libvips loads them. A negative int passed here turns into a huge unsigned value and is refused
// as too long a side.
void check_pixel_count(std::uint64_t width, std::uint64_t height) {
  // libvips refuses a longer side without a word of its own (libpng only warns).
  constexpr std::uint64_t MAX_SIDE = VIPS_MAX_COORD;
  if (width > MAX_SIDE || height > MAX_SIDE) {
    throw ImageError("Image size (" + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels) exceeds the limit of " + std::to_string(MAX_SIDE) +
                     " pixels on a side");
  }
  // Both sides are bounded by now, so the product cannot wrap in 64 bits. The limit itself passes:
  // 16384 x 16384 is accepted.
  const std::uint64_t pixels = width * height;
  if (pixels > MAX_PICTURE_PIXELS) {
    throw ImageError("Image size (" + std::to_string(pixels) + " pixels) exceeds the limit of " +
                     std::to_string(MAX_PICTURE_PIXELS) + " pixels");
  }
}

// Rounds up, so that a refusal never shows equal figures: one byte over 512 MiB reads as 513 MiB.
std::uint64_t mib(std::uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

// The caller estimates `bytes` from header values; an estimate equal to the limit passes.
void refuse_whole_decode(const std::string& what, std::uint64_t width, std::uint64_t height,
                         std::uint64_t bytes) {
  if (bytes <= MAX_WHOLE_DECODE_BYTES) return;
  throw ImageError("decoding " + what + " of " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels would hold " + std::to_string(mib(bytes)) +
                   " MiB at once, over the limit of " +
                   std::to_string(mib(MAX_WHOLE_DECODE_BYTES)) + " MiB");
}

// libvips holds an interlaced PNG's every pixel, so its size is checked from the header before
// anything else reads the file.
void check_interlaced_png(std::string_view head) {
  if (head.size() < 29 || head[28] == 0) return;
  // The step through unsigned char matters where char is signed: a byte of 0x80 or more would
  // otherwise widen to a huge value and spoil the sums below.
  const auto byte = [&](std::size_t at) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(head[at]));
  };
  const auto big_endian = [&](std::size_t at) {
    return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
  };
  const std::uint64_t width = big_endian(16);
  const std::uint64_t height = big_endian(20);
  // Colour types 0, 2, 3, 4 and 6: grey, RGB, palette (decoded to RGB or RGBA), grey with
  // alpha, RGBA; four channels at most.
  const std::uint64_t channels = byte(25) == 0 ? 1 : byte(25) == 4 ? 2 : byte(25) == 2 ? 3 : 4;
  refuse_whole_decode("an interlaced PNG", width, height,
                      width * height * channels * (byte(24) == 16 ? 2 : 1));
}

// libjpeg keeps a progressive JPEG's every DCT coefficient, two bytes a sample with each
// component at its own sampling, until the last scan. Told by the loader's header, before any
// pixel is decoded.
void check_progressive_jpeg(const VImage& header) {
  VipsImage* raw = header.get_image();
  int interlaced = 0;
  // A missing or unreadable field is taken as a baseline JPEG, which is not held whole and needs
  // no limit here.
  if (vips_image_get_typeof(raw, "interlaced") == 0 ||
      vips_image_get_int(raw, "interlaced", &interlaced) != 0 || interlaced == 0) {
    return;
  }
  const char* subsampling = nullptr;
  const bool halved = vips_image_get_typeof(raw, "jpeg-chroma-subsample") != 0 &&
                      vips_image_get_string(raw, "jpeg-chroma-subsample", &subsampling) == 0 &&
                      std::string_view(subsampling) == "4:2:0";
  // 4:2:0 keeps two of three components at a quarter of the pixels.
  const std::uint64_t samples_per_4_pixels =
      header.bands() == 3 && halved ? 6 : 4 * static_cast<std::uint64_t>(header.bands());
  const auto pixels = static_cast<std::uint64_t>(header.width()) * header.height();
  refuse_whole_decode("a progressive JPEG", header.width(), header.height(),
                      pixels * samples_per_4_pixels / 4 * 2);
}

// Being noreturn, it can end a switch case in `carried` without a break and without falling into
// the next case.
[[noreturn]] void refuse_layout(const std::string& what) {
  throw ImageError("cannot carry " + what + " pictures");
}

// Changes the label alone; no sample is converted.
VImage with_interpretation(const VImage& image, VipsInterpretation interpretation) {
  return image.copy(VImage::option()->set("interpretation", interpretation));
}

// Wider unsigned integer samples to 8 bits, rounded to the nearest level.
VImage rounded_to_byte(const VImage& image, double full_scale) {
  // The cast drops the fraction, so the added 0.5 makes it round: 16-bit 32768 scales to about
  // 127.502, becomes 128.002 and ends as 128. Full scale gives 255.5 and ends as 255.
  return image.linear(255.0 / full_scale, 0.5).cast(VIPS_FORMAT_UCHAR);
}

bool is_colorimetric(VipsInterpretation interpretation) {
  switch (interpretation) {
    case VIPS_INTERPRETATION_LAB:
    case VIPS_INTERPRETATION_LABS:
    case VIPS_INTERPRETATION_LCH:
    case VIPS_INTERPRETATION_CMC:
    case VIPS_INTERPRETATION_XYZ:
    case VIPS_INTERPRETATION_YXY:
    case VIPS_INTERPRETATION_HSV:
      return true;
    default:
      return false;
  }
}

// The mode belongs to this very image: `carried` settles both together, and they should travel
// together.
struct Carried {
  VImage image;
  PictureMode mode;
};

// The one place where a decoder's sample layout becomes a picture mode.
Carried carried(VImage image, bool bilevel, bool palette) {
  if (image.coding() == VIPS_CODING_LABQ) {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);  // 8-bit CIELAB
  } else if (image.coding() != VIPS_CODING_NONE) {
    refuse_layout("coded");
  }
  const VipsInterpretation interpretation = image.interpretation();
  if (is_colorimetric(interpretation)) {
    if (image.bands() != 3) refuse_layout("CIELAB with alpha");
    return {image.colourspace(VIPS_INTERPRETATION_sRGB), PictureMode::kRgb};
  }
  if (interpretation == VIPS_INTERPRETATION_CMYK) {
    if (image.bands() != 4 && image.bands() != 5) {
      refuse_layout(std::to_string(image.bands()) + "-channel CMYK");
    }
    if (image.format() == VIPS_FORMAT_USHORT) {
      image = with_interpretation(rounded_to_byte(image, 65535.0), VIPS_INTERPRETATION_CMYK);
    } else if (image.format() != VIPS_FORMAT_UCHAR) {
      refuse_layout("CMYK with samples other than 8 or 16 bits");
    }
    if (image.bands() == 5) {
      // No encoder writes CMYK with alpha, and the TIFF copies it comes in hold none: transparent
      // parts become bare paper rather than show the inks stored under them. The inks stay as
      // they are rather than pass through a guessed press profile.
      image = with_interpretation(
          image.flatten(VImage::option()->set("background", std::vector<double>(4, 0.0))),
          VIPS_INTERPRETATION_CMYK);
    }
    return {image, PictureMode::kCmyk};
  }

  const int bands = image.bands();
  if (bands < 1 || bands > 4) refuse_layout(std::to_string(bands) + "-channel");
  switch (image.format()) {
    case VIPS_FORMAT_UCHAR:
      break;
    case VIPS_FORMAT_USHORT:
      if (bands == 1) {
        return {with_interpretation(image, VIPS_INTERPRETATION_GREY16), PictureMode::kGrey16};
      }
      if (interpretation == VIPS_INTERPRETATION_GREY16 ||
          interpretation == VIPS_INTERPRETATION_RGB16) {
        image = image.colourspace(bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
      } else {
        image = rounded_to_byte(image, 65535.0);
      }
      break;
    case VIPS_FORMAT_UINT:
      image = rounded_to_byte(image, 4294967295.0);
      break;
    case VIPS_FORMAT_FLOAT:
    case VIPS_FORMAT_DOUBLE:
      // TIFF's float samples run from 0 to 1 in the picture's own colour space; libvips calls
      // such RGB scRGB, which would make them linear light.
      image = image.linear(255.0, 0.5).cast(VIPS_FORMAT_UCHAR);
      break;
    case VIPS_FORMAT_CHAR:
    case VIPS_FORMAT_SHORT:
    case VIPS_FORMAT_INT:
      refuse_layout("signed " + std::to_string(8 * vips_format_sizeof(image.format())) + "-bit");
    default:
      refuse_layout("complex-valued");
  }
  image =
      with_interpretation(image, bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
  if (palette || vips_image_get_typeof(image.get_image(), "palette-bit-depth") != 0) {
    return {image, PictureMode::kP};
  }
  static constexpr PictureMode BY_BANDS[] = {PictureMode::kL, PictureMode::kLa, PictureMode::kRgb,
                                             PictureMode::kRgba};
  const PictureMode mode = BY_BANDS[bands - 1];
  return {image, mode == PictureMode::kL && bilevel ? PictureMode::kBilevel : mode};
}

}  // namespace

namespace {

// libvips reads a descriptor's file at a position of its own, kept on the source itself, so that
// it is never another reader's. The source holds nothing of ours that it must free: should a
// loader keep it past its image (some of libvips' error paths do), nothing of ours is held with it.
constexpr char READ_AT[] = "trelvo-read-at";

std::int64_t position_of(VipsSourceCustom* custom) {
  return static_cast<std::int64_t>(
      reinterpret_cast<std::intptr_t>(g_object_get_data(G_OBJECT(custom), READ_AT)));
}

void set_position(VipsSourceCustom* custom, std::int64_t at) {
  g_object_set_data(G_OBJECT(custom), READ_AT,
                    reinterpret_cast<void*>(static_cast<std::intptr_t>(at)));
}

gint64 read_source(VipsSourceCustom* custom, void* into, gint64 count, const ReadSource* file) {
  const std::int64_t at = position_of(custom);
  const long n = file->read_at(static_cast<std::uint64_t>(at), static_cast<char*>(into),
                               static_cast<std::size_t>(count));
  if (n > 0) set_position(custom, at + n);
  return n;
}

gint64 seek_source(VipsSourceCustom* custom, gint64 offset, int whence, const ReadSource* file) {
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = position_of(custom);
  if (whence == SEEK_END) base = static_cast<std::int64_t>(file->size());
  if (base + offset < 0) return -1;
  set_position(custom, base + offset);
  return base + offset;
}

// `file` must outlive the source, as the picture's own source does every image it loads.
VSource source_of(const ReadSource& file) {
  if (file.by_name()) return VSource::new_from_file(file.name().c_str());
  VipsSourceCustom* custom = vips_source_custom_new();
  set_position(custom, 0);
  g_signal_connect(custom, "read", G_CALLBACK(read_source), const_cast<ReadSource*>(&file));
  g_signal_connect(custom, "seek", G_CALLBACK(seek_source), const_cast<ReadSource*>(&file));
  return VSource(VIPS_SOURCE(custom));
}

}  // namespace

struct Picture::Source {
  ImageFormat format;
  std::optional<ReadSource> file;  // none when the bytes are held in memory
  UniqueBlob bytes;                // the encoded bytes, when held in memory
  bool bilevel = false;
  bool palette = false;  // a BMP whose every pixel comes from its colour table
  BmpPicture bmp;        // the pixels of a BMP, which the engine decodes itself
  int animation_frames = 0;
  int pages = 1;
  int primary_page = 0;  // a HEIF file's primary picture among its top-level pictures
  // A TIFF file's directories, one a page, when they are read as pages of their own.
  std::vector<TiffDirectory> directories{};
  bool image_sequence = false;  // a HEIF file's movie box, which the decoder leaves aside

  static Source sniffed(std::string_view head) {
    const std::optional<ImageFormat> format = sniff_image_format(head);
    if (!format) throw ImageError("not a JPEG, PNG, WebP, TIFF, BMP or HEIF picture");
    return Source{*format, {}, nullptr, *format == ImageFormat::kPng && is_bilevel_png(head),
                  false,   {}};
  }

  // Tells the animation's frames, and counts the pages and pictures past the first that a
  // decoder has left aside or refuses them. `png_frames` is what the PNG check found.
  void tell_frames(const VImage& image, std::uint32_t png_frames, LaterPages later) {
    VipsImage* raw = image.get_image();
    const int found =
        vips_image_get_typeof(raw, VIPS_META_N_PAGES) != 0 ? image.get_int(VIPS_META_N_PAGES) : 1;
    switch (format) {
      case ImageFormat::kPng:
        animation_frames =
            png_frames > 1 ? static_cast<int>(std::min<std::uint32_t>(png_frames, 1u << 30)) : 0;
        break;
      case ImageFormat::kWebp:
        animation_frames = found > 1 ? found : 0;
        break;
      case ImageFormat::kTiff:
      case ImageFormat::kHeif:
        if (found > 1 && later == LaterPages::kRefuse) refuse_later_pages(format, found);
        pages = std::max(found, 1);
        if (format == ImageFormat::kHeif && vips_image_get_typeof(raw, "heif-primary") != 0) {
          primary_page = image.get_int("heif-primary");
        }
        break;
      default:
        break;
    }
  }

  // `scale` < 1 decodes at that fraction of the size, for the formats whose decoders can: JPEG
  // by 1/2, 1/4 or 1/8, WebP by any factor. `page` >= 0 is the page of a TIFF or the top-level
  // picture of a HEIF file, in the file's order; the decoder's own choice otherwise.
  VImage load(double scale, int page = -1) const {
    return on_pixels(format, [&] { return load_unguarded(scale, page); });
  }

 private:
  VImage load_unguarded(double scale, int page) const {
    if (format == ImageFormat::kBmp) return bmp_image();
    // Only a call that takes the options frees them.
    VOption* options =
        VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR)->set("access", VIPS_ACCESS_SEQUENTIAL);
    const bool own_page = format == ImageFormat::kTiff && page >= 0 &&
                          static_cast<std::size_t>(page) < directories.size();
    VSource source = own_page ? tiff_page_source(*file, directories[page])
                     : bytes  ? VSource(vips_source_new_from_blob(bytes.get()))
                              : source_of(*file);
    if (page >= 0 && !own_page) options->set("page", page);
    switch (format) {
      case ImageFormat::kJpeg:
        if (scale < 1.0) options->set("shrink", static_cast<int>(1.0 / scale + 0.5));
        return VImage::jpegload_source(source, options);
      case ImageFormat::kPng:
        return VImage::pngload_source(source, options);
      case ImageFormat::kWebp:
        if (scale < 1.0) options->set("scale", scale);
        return VImage::webpload_source(source, options);
      case ImageFormat::kTiff:
        return VImage::tiffload_source(source, options);
      case ImageFormat::kHeif:
        return VImage::heifload_source(source, options);
      case ImageFormat::kBmp:
        break;
    }
    throw ImageError("unknown image format");
  }

  VImage bmp_image() const {
    VImage image =
        VImage::new_from_memory(const_cast<std::uint8_t*>(bmp.samples.data()), bmp.samples.size(),
                                bmp.width, bmp.height, bmp.bands, VIPS_FORMAT_UCHAR);
    VOption* options = VImage::option()->set(
        "interpretation", bmp.bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
    if (bmp.pixels_per_mm_x > 0) {
      options->set("xres", bmp.pixels_per_mm_x)->set("yres", bmp.pixels_per_mm_y);
    }
    image = image.copy(options);
    if (!bmp.profile.empty()) {
      image.set(VIPS_META_ICC_NAME, nullptr, const_cast<char*>(bmp.profile.data()),
                bmp.profile.size());
    }
    return image;
  }
};

std::string_view mode_name(PictureMode mode) {
  switch (mode) {
    case PictureMode::kRgb:
      return "RGB";
    case PictureMode::kRgba:
      return "RGBA";
    case PictureMode::kL:
      return "L";
    case PictureMode::kLa:
      return "LA";
    case PictureMode::kP:
      return "P";
    case PictureMode::kCmyk:
      return "CMYK";
    case PictureMode::kGrey16:
      return "I;16";
    case PictureMode::kBilevel:
      return "1";
  }
  return "?";
}

// `format_` is read through the member because the parameter has been moved from by then. This
// relies on `source_` being declared before `format_` in the class.
Picture::Picture(std::shared_ptr<const Source> source, VImage image, PictureMode mode)
    : source_(std::move(source)), image_(std::move(image)), mode_(mode), format_(source_->format) {}

void refuse_later_pages(ImageFormat format, int pages) {
  if (format == ImageFormat::kHeif) {
    throw ImageError("a HEIF file of " + std::to_string(pages) +
                     " pictures cannot be copied without losing all but its primary picture");
  }
  throw ImageError("a TIFF of " + std::to_string(pages) +
                   " pages cannot be copied without losing all but its first page");
}

Picture Picture::open_file(const ReadSource& file, LaterPages later) {
  return open_file_checking(file, later, PngCheckPart::kWhole);
}

std::string Picture::open_file_for(const ReadSource& file, LaterPages later,
                                   const std::function<std::string(const Picture&)>& use) {
  if (sniff_image_format(file.head(SNIFF_BYTES)) != ImageFormat::kPng) {
    return use(open_file(file, later));
  }
  const Picture picture = open_file_checking(file, later, PngCheckPart::kChunks);
  std::future<void> image_data = std::async(std::launch::async, [&file] {
    const UniqueFile stream = file.open();
    check_png_data(
        [&](char* into, std::size_t count) { return std::fread(into, 1, count, stream.get()); },
        file.size(), {}, PngCheckPart::kImageData);
  });
  std::string result;
  try {
    result = use(picture);
  } catch (...) {
    image_data.get();
    throw;
  }
  image_data.get();
  return result;
}

Picture Picture::open_file_checking(const ReadSource& file, LaterPages later, PngCheckPart part) {
  ensure_vips_started();
  const std::string head = file.head(SNIFF_BYTES);
  Source source = Source::sniffed(head);
  if (source.format == ImageFormat::kPng) check_interlaced_png(head);
  if (source.format == ImageFormat::kBmp) {
    source.bmp = read_bmp(file.read_all(), check_pixel_count);
    source.palette = source.bmp.palette;
  } else {
    source.file = file;
  }
  std::uint32_t png_frames = 0;
  if (source.format == ImageFormat::kPng) {
    const UniqueFile stream = file.open();
    png_frames = check_png_data(
        [&](char* into, std::size_t count) { return std::fread(into, 1, count, stream.get()); },
        file.size(), check_pixel_count, part);
  }
  if (source.format == ImageFormat::kHeif) {
    const UniqueFile stream = file.open();
    source.image_sequence = has_heif_image_sequence(
        [&](std::uint64_t offset, char* into, std::size_t count) -> std::size_t {
          if (file_seek(stream.get(), static_cast<std::int64_t>(offset), SEEK_SET) != 0) return 0;
          return std::fread(into, 1, count, stream.get());
        },
        file.size());
  }
  auto shared = std::make_shared<Source>(std::move(source));
  VImage image = shared->load(1.0);
  if (shared->format == ImageFormat::kJpeg) check_progressive_jpeg(image);
  shared->tell_frames(image, png_frames, later);
  if (shared->format == ImageFormat::kTiff && shared->pages > 1) {
    const UniqueFile stream = file.open();
    shared->directories = tiff_directories(
        [&](std::uint64_t offset, char* into, std::size_t count) -> std::size_t {
          if (file_seek(stream.get(), static_cast<std::int64_t>(offset), SEEK_SET) != 0) return 0;
          return std::fread(into, 1, count, stream.get());
        },
        file.size());
    // Where libtiff counts otherwise, its own walk finds each page.
    if (shared->directories.size() != static_cast<std::size_t>(shared->pages)) {
      shared->directories.clear();
    }
  }
  return Picture::checked(std::move(shared), std::move(image));
}

Picture Picture::open_memory(std::string_view bytes) {
  ensure_vips_started();
  Source source = Source::sniffed(bytes.substr(0, SNIFF_BYTES));
  std::uint32_t png_frames = 0;
  if (source.format == ImageFormat::kPng) {
    check_interlaced_png(bytes);
    png_frames = check_png_data(bytes, check_pixel_count);
  }
  if (source.format == ImageFormat::kBmp) {
    source.bmp = read_bmp(bytes, check_pixel_count);
    source.palette = source.bmp.palette;
  } else {
    source.bytes = copy_to_blob(bytes);
  }
  source.image_sequence = source.format == ImageFormat::kHeif && has_heif_image_sequence(bytes);
  auto shared = std::make_shared<Source>(std::move(source));
  VImage image = shared->load(1.0);
  if (shared->format == ImageFormat::kJpeg) check_progressive_jpeg(image);
  shared->tell_frames(image, png_frames, LaterPages::kRefuse);
  return Picture::checked(std::move(shared), std::move(image));
}

Picture Picture::from_pixels(VImage image) {
  ensure_vips_started();
  // This Source has nothing to decode from, which is sound because `decode_at_least` loads again
  // for JPEG and WebP alone, and the format here is TIFF.
  auto shared =
      std::make_shared<const Source>(Source{ImageFormat::kTiff, {}, nullptr, false, false, {}});
  return Picture::checked(std::move(shared), std::move(image));
}

Picture Picture::checked(std::shared_ptr<const Source> source, VImage image) {
  // For JPEG, WebP, TIFF and HEIF this is the first test of the pixel count; for PNG and BMP it
  // repeats the earlier one on the size that was decoded.
  check_pixel_count(image.width(), image.height());
  Carried mapped =
      vips_call([&] { return carried(std::move(image), source->bilevel, source->palette); });
  return Picture(std::move(source), std::move(mapped.image), mapped.mode);
}

// Looks at the current image, so a derived picture answers by the metadata of the image it was
// given.
bool Picture::had_exif() const {
  return vips_image_get_typeof(image_.get_image(), VIPS_META_EXIF_NAME) != 0;
}

std::vector<TiffText> Picture::tiff_source_texts(std::span<const std::uint16_t> tags) const {
  if (source_->format != ImageFormat::kTiff || tags.empty()) return {};
  if (source_->bytes) {
    std::size_t length = 0;
    const auto* data = static_cast<const char*>(vips_blob_get(source_->bytes.get(), &length));
    const std::string_view bytes(data, length);
    return tiff_texts(
        [&](std::uint64_t offset, char* into, std::size_t count) -> std::size_t {
          if (offset > bytes.size()) return 0;
          return bytes.copy(into, count, offset);
        },
        bytes.size(), tags);
  }
  if (!source_->file) return {};
  const UniqueFile stream = source_->file->open();
  return tiff_texts(
      [&](std::uint64_t offset, char* into, std::size_t count) -> std::size_t {
        if (file_seek(stream.get(), static_cast<std::int64_t>(offset), SEEK_SET) != 0) return 0;
        return std::fread(into, 1, count, stream.get());
      },
      source_->file->size(), tags);
}

int Picture::animation_frames() const { return source_->animation_frames; }

bool Picture::has_image_sequence() const { return source_->image_sequence; }

int Picture::pages() const { return source_->pages; }

Picture Picture::page(int index) const {
  if (index < 0 || index >= source_->pages) {
    throw std::out_of_range("no page " + std::to_string(index) + " of " +
                            std::to_string(source_->pages));
  }
  if (index == 0) return *this;
  // The primary picture comes first, so those before it in the file move one place on.
  const int in_file =
      format_ == ImageFormat::kHeif && index <= source_->primary_page ? index - 1 : index;
  Picture opened = Picture::checked(source_, source_->load(1.0, in_file));
  opened.keeps_rights_ = keeps_rights_;
  return opened;
}

int dct_shrink(int width, int height, int min_width, int min_height, DctScaling scaling) {
  const double needed =
      std::max(static_cast<double>(min_width) / width, static_cast<double>(min_height) / height);
  const double margin = scaling == DctScaling::kTwiceFitted ? 2.0 : 1.0;
  for (const int shrink : {8, 4, 2}) {
    if (1.0 / shrink >= margin * needed) return shrink;
  }
  return 1;
}

VImage Picture::decode_at_least(int min_width, int min_height) const {
  const double needed = std::max(static_cast<double>(min_width) / image_.width(),
                                 static_cast<double>(min_height) / image_.height());
  double scale = 1.0;
  if (format_ == ImageFormat::kJpeg) {
    scale = 1.0 / dct_shrink(image_.width(), image_.height(), min_width, min_height, dct_scaling_);
  } else if (format_ == ImageFormat::kWebp && needed < 0.5) {
    scale = needed;
  }
  if (scale == 1.0) return image_;
  VImage reduced = source_->load(scale);
  reduced = vips_call(
      [&] { return carried(std::move(reduced), source_->bilevel, source_->palette).image; });
  // Pixels already fitted from their source decode no smaller from it.
  if (reduced.width() >= min_width && reduced.height() >= min_height &&
      reduced.width() < image_.width()) {
    return reduced;
  }
  return image_;
}

Picture Picture::derive(VImage image, PictureMode mode) const {
  Picture derived(source_, std::move(image), mode);
  derived.keeps_rights_ = keeps_rights_;
  derived.keeps_metadata_ = keeps_metadata_;
  derived.dct_scaling_ = dct_scaling_;
  return derived;
}

Picture Picture::keeping(const CompressSettings& settings) const {
  Picture kept = *this;
  kept.keeps_rights_ = settings.strip_private;
  kept.keeps_metadata_ = settings.keep_metadata;
  return kept;
}

Picture Picture::with_dct_scaling(DctScaling scaling) const {
  Picture scaled = *this;
  scaled.dct_scaling_ = scaling;
  return scaled;
}

}  // namespace trelvo
