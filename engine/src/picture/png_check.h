// A strict reading of a PNG file's structure: the chunk layout, every chunk's CRC, the header,
// and the zlib stream of the image data inflated to its end. libpng, as libvips drives it, skips
// the zlib checksum, turns some CRC errors into warnings and allocates what a chunk's length
// claims before reading it; this check refuses all of that. The layout, the CRCs and the header
// are read before any decoder sees the file; the inflating may run beside the decoder, whose
// result then counts only once it has passed.
#ifndef TRELVO_ENGINE_PNG_CHECK_H_
#define TRELVO_ENGINE_PNG_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace trelvo {

// Reads up to `count` bytes into `into` and returns how many it read; 0 at the end.
using ByteReader = std::function<std::size_t(char* into, std::size_t count)>;

// Told the picture's size from the header, before any image data is read; may throw to refuse it.
using HeaderCheck = std::function<void(std::uint64_t width, std::uint64_t height)>;

// What one reading checks. Inflating the image data is most of the work, and with the chunks
// checked first a decoder can read the data while they are inflated beside it.
enum class PngCheckPart {
  kWhole,
  kChunks,     // the layout, the CRCs and the header: all but inflating the image data
  kImageData,  // the image data inflated to their end, in a file whose chunks passed kChunks
};

// Throws ImageError "damaged PNG data (...)" naming what is wrong. `size` is the data's length.
// Memory use stays small and fixed whatever the chunks claim. Returns the number of frames that
// an animation control chunk (acTL) before the image data announces, 0 for a still picture: a
// decoder reads only the image data, the still picture that viewers without animation show.
// kImageData tells no header and returns 0.
std::uint32_t check_png_data(const ByteReader& read, std::uint64_t size,
                             const HeaderCheck& on_header,
                             PngCheckPart part = PngCheckPart::kWhole);
std::uint32_t check_png_data(std::string_view bytes, const HeaderCheck& on_header);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PNG_CHECK_H_
