// An EXIF block cut down to what a picture keeps when its private metadata leave: orientation,
// copyright and artist.
#ifndef TRELVO_ENGINE_EXIF_RIGHTS_H_
#define TRELVO_ENGINE_EXIF_RIGHTS_H_

#include <string>
#include <string_view>

namespace trelvo {

// `tiff` is the block's TIFF structure, as it follows "Exif\0\0" in a JPEG. Returns a block in its
// byte order whose one directory holds those of the three entries that its first directory
// holds, with their values as they were; empty when it holds none. An entry whose value lies
// outside the block is left out, as a decoder would pass over it. Throws ImageError when the
// structure or its first directory cannot be read, or when entries share their bytes so that the
// new block would be the larger.
std::string exif_keeping_rights(std::string_view tiff);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_EXIF_RIGHTS_H_
