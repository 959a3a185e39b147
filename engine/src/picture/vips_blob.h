// Ownership of the byte blobs that libvips savers return and loaders read.
#ifndef TRELVO_ENGINE_VIPS_BLOB_H_
#define TRELVO_ENGINE_VIPS_BLOB_H_

#include <memory>
#include <string>
#include <string_view>

#include <vips/vips8>

namespace trelvo {

struct BlobUnref {
  void operator()(VipsBlob* blob) const { vips_area_unref(VIPS_AREA(blob)); }
};
using UniqueBlob = std::unique_ptr<VipsBlob, BlobUnref>;

inline UniqueBlob copy_to_blob(std::string_view bytes) {
  return UniqueBlob(vips_blob_copy(bytes.data(), bytes.size()));
}

inline std::string blob_bytes(const UniqueBlob& blob) {
  std::size_t length = 0;
  const void* data = vips_blob_get(blob.get(), &length);
  return std::string(static_cast<const char*>(data), length);
}

}  // namespace trelvo

#endif  // TRELVO_ENGINE_VIPS_BLOB_H_
