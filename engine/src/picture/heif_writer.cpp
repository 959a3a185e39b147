/*
 * Encodes pictures as HEVC into one libheif context and then serialises that context into a
 * string. One encoder is set up first and its settings hold for every picture; each picture's
 * pixels are copied into a libheif image, encoded and added to the context, and the file is
 * written after the last one. What libheif allocates passes to an owner once the call that made it
 * has succeeded, so an exception at a later step still releases it.
 */
#include "picture/heif_writer.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <libheif/heif.h>

#include "picture/vips_call.h"

namespace trelvo {
namespace {

using vips::VImage;

// The release function is part of the type, so an owner carries no function pointer that could be
// left unset.
template <class T, void (*Release)(T*)>
struct Releaser {
  void operator()(T* p) const { Release(p); }
};

void release_context(heif_context* p) { heif_context_free(p); }
void release_encoder(heif_encoder* p) { heif_encoder_release(p); }
void release_image(heif_image* p) { heif_image_release(p); }
void release_handle(heif_image_handle* p) { heif_image_handle_release(p); }
void release_options(heif_encoding_options* p) { heif_encoding_options_free(p); }

using ContextOwner = std::unique_ptr<heif_context, Releaser<heif_context, release_context>>;
using EncoderOwner = std::unique_ptr<heif_encoder, Releaser<heif_encoder, release_encoder>>;
using ImageOwner = std::unique_ptr<heif_image, Releaser<heif_image, release_image>>;
using HandleOwner = std::unique_ptr<heif_image_handle, Releaser<heif_image_handle, release_handle>>;
using OptionsOwner =
    std::unique_ptr<heif_encoding_options, Releaser<heif_encoding_options, release_options>>;

// libheif reports every failure as a returned value; this is the one place it becomes an
// exception.
void check(const heif_error& error) {
  if (error.code == heif_error_Ok) return;
  throw ImageError(std::string("HEIF encoder: ") +
                   (error.message != nullptr && *error.message != '\0' ? error.message : "failed"));
}

// A setting that another HEVC encoder than x265 may not have.
void set_if_known(const heif_error& error) {
  // Only the unsupported-parameter subcode is let through; any other failure still throws.
  if (error.code != heif_error_Ok && error.subcode == heif_suberror_Unsupported_parameter) return;
  check(error);
}

// Called from inside libheif, whose C interface an exception must not cross, so running out of
// memory is returned as an error. The messages are literals and stay valid after the return.
heif_error append_to(heif_context*, const void* data, std::size_t size, void* out) {
  try {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
  } catch (const std::bad_alloc&) {
    return heif_error{heif_error_Memory_allocation_error, heif_suberror_Unspecified,
                      "out of memory"};
  }
}

// Encodes `image` into the context as its next top-level picture; the first becomes the
// primary one.
void encode_picture(heif_context* context, heif_encoder* encoder, const VImage& image) {
  // One byte per band is what the row length below counts on.
  if ((image.bands() != 3 && image.bands() != 4) || image.format() != VIPS_FORMAT_UCHAR) {
    throw ImageError("HEIF encoder: only 8-bit RGB and RGBA pictures are written");
  }
  const bool alpha = image.bands() == 4;
  std::size_t size = 0;
  // This runs the picture's whole libvips pipeline, so decoding errors surface here. The buffer
  // comes from GLib's allocator and has to go back through g_free.
  const std::unique_ptr<void, decltype(&g_free)> pixels(image.write_to_memory(&size), g_free);
  const int width = image.width();
  const int height = image.height();
  const std::size_t row_bytes = static_cast<std::size_t>(width) * image.bands();
  // A shorter buffer would make the row copies below read past its end.
  if (size != row_bytes * static_cast<std::size_t>(height)) {
    throw ImageError("HEIF encoder: the picture's pixels do not fill it");
  }

  heif_image* raw_picture = nullptr;
  check(heif_image_create(width, height, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          &raw_picture));
  const ImageOwner picture(raw_picture);
  check(heif_image_add_plane(picture.get(), heif_channel_interleaved, width, height, 8));
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
  if (plane == nullptr || static_cast<std::size_t>(stride) < row_bytes) {
    throw ImageError("HEIF encoder: libheif gave no room for the pixels");
  }
  const auto* from = static_cast<const std::uint8_t*>(pixels.get());
  // Rows go one by one because libheif may pad its own: at 101 RGB pixels a row has 303 bytes, and
  // with a stride of 304 row 2 is read at 606 and written at 608.
  for (int y = 0; y < height; ++y) {
    std::memcpy(plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                from + static_cast<std::size_t>(y) * row_bytes, row_bytes);
  }
  // Asking for the type first keeps a picture without a profile from leaving an error in libvips'
  // buffer.
  if (vips_image_get_typeof(image.get_image(), VIPS_META_ICC_NAME) != 0) {
    const void* profile = nullptr;
    std::size_t length = 0;
    if (vips_image_get_blob(image.get_image(), VIPS_META_ICC_NAME, &profile, &length) == 0) {
      check(heif_image_set_raw_color_profile(picture.get(), "rICC", profile, length));
    }
  }

  const OptionsOwner options(heif_encoding_options_alloc());
  if (!options) throw std::bad_alloc();
  options->save_alpha_channel = alpha ? 1 : 0;
  // The handle is taken only to be released; the encoded picture stays in the context.
  heif_image_handle* raw_handle = nullptr;
  check(heif_context_encode_image(context, picture.get(), encoder, options.get(), &raw_handle));
  const HandleOwner handle(raw_handle);
}

}  // namespace

std::string heif_file(const std::vector<VImage>& images, int quality, int threads) {
  if (images.empty()) throw ImageError("HEIF encoder: no picture to write");
  // Owners are declared so that the encoder goes before the context.
  const ContextOwner context(heif_context_alloc());
  if (!context) throw std::bad_alloc();
  heif_encoder* raw_encoder = nullptr;
  check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &raw_encoder));
  const EncoderOwner encoder(raw_encoder);
  check(heif_encoder_set_lossy_quality(encoder.get(), quality));
  check(heif_encoder_set_lossless(encoder.get(), 0));
  // libvips' saver at its default effort, so that copies stay as they were.
  set_if_known(heif_encoder_set_parameter_integer(encoder.get(), "speed", 5));
  // From 90 up colour keeps its full resolution; at 89 and below it is halved in both directions.
  set_if_known(
      heif_encoder_set_parameter_string(encoder.get(), "chroma", quality >= 90 ? "444" : "420"));
  // A thread count below 1 becomes a pool of 1. The temporary string lives until the call has
  // returned.
  set_if_known(heif_encoder_set_parameter_string(
      encoder.get(), "x265:pools", std::to_string(threads < 1 ? 1 : threads).c_str()));

  for (const VImage& image : images) encode_picture(context.get(), encoder.get(), image);

  std::string out;
  // The 1 is the version of libheif's writer interface. The address of `out` reaches append_to as
  // its last argument, so the string must outlive the write.
  heif_writer writer{1, append_to};
  check(heif_context_write(context.get(), &writer, &out));
  return out;
}

// Copying the VImage into the vector shares the image by reference count and copies no pixels.
std::string heif_file(const VImage& image, int quality, int threads) {
  return heif_file(std::vector<VImage>{image}, quality, threads);
}

}  // namespace trelvo
