// A page of a TIFF file presented to the decoder as a TIFF of that page alone. libtiff walks the
// chain of directories from the first to count the pages and to reach a page, so decoding the
// pages of a TIFF one by one, each through the whole file, costs time that grows with the square
// of their number; through these views each page costs the same.
#ifndef TRELVO_ENGINE_TIFF_PAGE_VIEW_H_
#define TRELVO_ENGINE_TIFF_PAGE_VIEW_H_

#include <cstdint>
#include <string>
#include <vector>

#include <vips/vips8>

#include "picture/heif_boxes.h"
#include "platform/file_io.h"

namespace trelvo {

// Where a directory lies in a classic TIFF file.
struct TiffDirectory {
  std::uint32_t offset;   // of its entry count
  std::uint64_t next_at;  // of its offset of the next directory
};

// The directories of the classic TIFF file of `size` bytes that `read` reads, in the chain's
// order; none for BigTIFF, for a directory that runs past the end and for a chain that loops,
// whose pages are left to libtiff's own walk.
std::vector<TiffDirectory> tiff_directories(const ReadAt& read, std::uint64_t size);

// A source for libvips' TIFF loader that reads `file` through a stream of its own as if `page`
// were its first and only directory: the header's offset of the first directory and the page's
// offset of the next are read as the page's own offset and 0, every other byte as it is.
vips::VSource tiff_page_source(const ReadSource& file, const TiffDirectory& page);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_TIFF_PAGE_VIEW_H_
