// A TIFF file of several pages made of single-page TIFF files, each page's tags and coded data
// kept as its encoder wrote them.
#ifndef TRELVO_ENGINE_TIFF_PAGE_JOIN_H_
#define TRELVO_ENGINE_TIFF_PAGE_JOIN_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace trelvo {

// The pages, added in their order, each one classic TIFF file of one directory in the byte order
// of the first. Every offset a directory holds (to its values, strips, tiles and JPEG tables) is
// moved with its page, so each page keeps its own size, resolution, colour profile and
// compression. Only the joined file is held, which grows with each page. Throws ImageError for
// data of another shape, such as a directory that points to further directories, and when the
// joined file would pass the 4 GiB that classic TIFF offsets reach.
class TiffPageJoin {
 public:
  void add(std::string_view page);
  // The joined file; refused when no page was added.
  std::string take() &&;

 private:
  std::string out_;
  // Where the offset of the next page's directory goes: the header's, then the last page's.
  std::size_t link_ = 4;
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_TIFF_PAGE_JOIN_H_
