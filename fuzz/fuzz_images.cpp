// The direct-image route. The decoder goes by the content, the encoder by the extension; most
// inputs are written in their own format, some in another, as a misnamed file would be.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz/engine_harness.h"
#include "picture/picture.h"
#include "trelvo/engine/kinds.h"

namespace {

std::string_view extension_for(const std::uint8_t* data, std::size_t size) {
  if (size % 4 == 3) return trelvo::DIRECT_IMAGE_EXTS[size / 4 % trelvo::DIRECT_IMAGE_EXTS.size()];
  const std::string_view head(reinterpret_cast<const char*>(data), size < 16 ? size : 16);
  switch (trelvo::sniff_image_format(head).value_or(trelvo::ImageFormat::kPng)) {
    case trelvo::ImageFormat::kJpeg:
      return ".jpg";
    case trelvo::ImageFormat::kPng:
      return ".png";
    case trelvo::ImageFormat::kWebp:
      return ".webp";
    case trelvo::ImageFormat::kTiff:
      return ".tif";
    case trelvo::ImageFormat::kBmp:
      return ".bmp";
    case trelvo::ImageFormat::kHeif:
      return ".heic";
  }
  return ".png";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trelvo::fuzz::prepare_engine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  trelvo::fuzz::compress_as_file(data, size, extension_for(data, size));
  return 0;
}
