// A TIFF file of several pages made of single-page TIFF files, each page's tags and coded data
// kept as its encoder wrote them.
#ifndef TRELVO_ENGINE_TIFF_PAGE_JOIN_H_
#define TRELVO_ENGINE_TIFF_PAGE_JOIN_H_

#include <string>
#include <vector>

namespace trelvo {

// The pages in their order, each one classic TIFF file of one directory in the byte order of the
// first. Every offset a directory holds (to its values, strips, tiles and JPEG tables) is moved
// with its page, so each page keeps its own size, resolution, colour profile and compression.
// Throws ImageError for data of another shape, such as a directory that points to further
// directories, and when the joined file would pass the 4 GiB that classic TIFF offsets reach.
std::string joined_tiff_pages(const std::vector<std::string>& pages);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_TIFF_PAGE_JOIN_H_
