/*
 * Walks a PNG once from front to back through a reader callback, holding at most one piece of a
 * chunk at a time. Each chunk is bounded against the bytes left, then read in pieces that feed the
 * CRC and, for IDAT, the inflater, which counts its output and throws it away. The header must
 * come first, because it fixes the exact number of bytes that the image data has to inflate to.
 * The part argument switches the CRC work and the inflating on or off, while the layout is walked
 * in either case.
 */
#include "picture/png_check.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "bytes.h"
#include "picture/vips_call.h"

namespace trelvo {
namespace {

// No metadata chunk of a real picture comes near this; a longer one is refused before libpng
// would allocate it.
constexpr std::uint32_t MAX_METADATA_CHUNK = 64u << 20;
constexpr std::size_t PIECE = 64 * 1024;

[[noreturn]] void damaged(const std::string& what) {
  throw ImageError("damaged PNG data (" + what + ")");
}

struct Header {
  std::uint32_t width;
  std::uint32_t height;
  int bit_depth;
  int colour_type;
  bool interlaced;
};

// Needs all 13 bytes of the IHDR data. The fields are two big-endian sizes, then one byte each for
// depth, colour type, compression, filter and interlacing.
Header parse_header(const unsigned char* d) {
  Header h{be32(byte_view(d, 8), 0), be32(byte_view(d, 8), 4), d[8], d[9], d[12] == 1};
  if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFFu || h.height > 0x7FFFFFFFu) {
    damaged("invalid picture size in the IHDR chunk");
  }
  static constexpr struct {
    int colour_type;
    int depths;  // bit mask of the allowed depths
  } ALLOWED[] = {
      {0, 1 | 2 | 4 | 8 | 16}, {2, 8 | 16}, {3, 1 | 2 | 4 | 8}, {4, 8 | 16}, {6, 8 | 16}};
  // The mask alone would let through a depth such as 3, which shares bits with 1 and 2, so the
  // depth must also be a single bit; a depth of 0 matches no mask.
  const bool allowed = std::any_of(std::begin(ALLOWED), std::end(ALLOWED), [&](const auto& a) {
    return a.colour_type == h.colour_type && (a.depths & h.bit_depth) != 0 &&
           (h.bit_depth & (h.bit_depth - 1)) == 0;
  });
  if (!allowed) damaged("invalid bit depth or colour type in the IHDR chunk");
  if (d[10] != 0 || d[11] != 0 || d[12] > 1) {
    damaged("invalid compression, filter or interlace method in the IHDR chunk");
  }
  return h;
}

// The bytes of filtered rows that the image data must inflate to, Adam7 passes included.
std::uint64_t expected_raw_size(const Header& h) {
  // Indexed by colour type. The zeros at 1 and 5 are not reached, since parse_header refuses those
  // types.
  static constexpr int CHANNELS[] = {1, 0, 3, 1, 2, 0, 4};
  const std::uint64_t bits = static_cast<std::uint64_t>(h.bit_depth) * CHANNELS[h.colour_type];
  const auto rows = [&](std::uint64_t w, std::uint64_t rows_count) {
    // Each row is padded to whole bytes and led by one filter byte: 10 pixels of 1-bit grey take 2
    // bytes, so 3 per row. An empty pass has no rows at all, not even filter bytes.
    return w == 0 || rows_count == 0 ? 0 : rows_count * (1 + (w * bits + 7) / 8);
  };
  if (!h.interlaced) return rows(h.width, h.height);
  // For each Adam7 pass: first column, first row, column step, row step.
  static constexpr int PASSES[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t total = 0;
  for (const auto& p : PASSES) {
    // Rounded up, so a partial step still counts as a column: width 9 in the first pass gives (9 +
    // 7) / 8 = 2. A picture that ends before the pass's first column gets 0, where the unsigned
    // subtraction would wrap.
    const std::uint64_t w =
        h.width > static_cast<std::uint32_t>(p[0]) ? (h.width - p[0] + p[2] - 1) / p[2] : 0;
    const std::uint64_t r =
        h.height > static_cast<std::uint32_t>(p[1]) ? (h.height - p[1] + p[3] - 1) / p[3] : 0;
    total += rows(w, r);
  }
  return total;
}

// Inflates the image data only to measure and verify it; the scratch buffer is overwritten on each
// round. It is not copyable because the zlib state must be ended exactly once.
class ImageData {
 public:
  ImageData() {
    if (inflateInit(&stream_) != Z_OK) throw ImageError("cannot start zlib");
  }
  ImageData(const ImageData&) = delete;
  ImageData& operator=(const ImageData&) = delete;
  ~ImageData() { inflateEnd(&stream_); }

  // The zlib stream may be cut at arbitrary points between IDAT chunks, so its state carries over
  // from call to call. Input after the end of the stream is ignored.
  void feed(const char* data, std::size_t size, std::uint64_t expected) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_.avail_in = static_cast<uInt>(size);
    while (stream_.avail_in > 0 && !ended_) {
      stream_.next_out = scratch_;
      stream_.avail_out = sizeof scratch_;
      const int status = inflate(&stream_, Z_NO_FLUSH);
      inflated_ += sizeof scratch_ - stream_.avail_out;
      // Tested after each round, so data that inflate far beyond the picture's size are stopped at
      // most one scratch buffer past the limit.
      if (inflated_ > expected) damaged("too much image data");
      if (status == Z_STREAM_END) {
        ended_ = true;
      } else if (status != Z_OK) {
        damaged(stream_.msg != nullptr ? stream_.msg : "invalid compressed image data");
      }
    }
  }

  // Both conditions are needed: zlib reports the stream's end only once its checksum matches, and
  // a complete stream can still hold too few rows.
  void finish(std::uint64_t expected) const {
    if (!ended_ || inflated_ != expected) damaged("the image data ends early");
  }

 private:
  z_stream stream_{};
  Bytef scratch_[PIECE];
  std::uint64_t inflated_ = 0;
  bool ended_ = false;
};

// A reader may return fewer bytes than asked for, so it is called again until the count is met;
// only 0 means the end.
void read_exactly(const ByteReader& read, char* into, std::size_t count) {
  while (count > 0) {
    const std::size_t got = read(into, count);
    if (got == 0) damaged("the file ends early");
    into += got;
    count -= got;
  }
}

}  // namespace

std::uint32_t check_png_data(const ByteReader& read, std::uint64_t size,
                             const HeaderCheck& on_header, PngCheckPart part) {
  const bool chunks = part != PngCheckPart::kImageData;
  const bool inflating = part != PngCheckPart::kChunks;
  unsigned char head[8];
  if (size < sizeof head) damaged("the file ends early");
  read_exactly(read, reinterpret_cast<char*>(head), sizeof head);
  if (byte_view(head, 8) != PNG_SIGNATURE) damaged("not a PNG signature");
  std::uint64_t left = size - sizeof head;

  std::vector<char> piece(PIECE);
  auto data = std::make_unique<ImageData>();
  Header header{};
  std::uint64_t expected = 0;
  bool first = true;
  bool seen_data = false;
  std::uint32_t frames = 0;
  for (;;) {
    // Some writers leave IEND out; a file that ends right after its last chunk is whole when its
    // image data are (checked below), and readers show it so.
    if (left == 0 && seen_data) break;
    // 12 is the smallest chunk: 4 bytes each of length, type and CRC around no data.
    if (left < 12) damaged("the file ends before the IEND chunk");
    unsigned char prefix[8];
    read_exactly(read, reinterpret_cast<char*>(prefix), sizeof prefix);
    const std::uint32_t length = be32(byte_view(prefix, 4), 0);
    const std::string type(reinterpret_cast<const char*>(prefix + 4), 4);
    if (length > 0x7FFFFFFFu) damaged("chunk length out of range");
    if (!std::all_of(type.begin(), type.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); })) {
      damaged("invalid chunk type");
    }
    if (std::uint64_t{length} + 12 > left) {
      damaged("the " + type + " chunk runs past the end of the file");
    }
    left -= std::uint64_t{length} + 12;
    const bool is_header = type == "IHDR";
    const bool is_data = type == "IDAT";
    // An acTL chunk after the image data has begun, or of another length, is not read as an
    // animation control, but its layout and CRC are checked like the others.
    const bool is_animation = type == "acTL" && !seen_data && length == 8;
    // One comparison covers both faults: another chunk in first place, and a second IHDR later on.
    if (first != is_header) damaged("the IHDR chunk is not the first chunk");
    if (is_header && length != 13) damaged("invalid IHDR chunk length");
    if (!is_data && length > MAX_METADATA_CHUNK) {
      damaged("a " + type + " chunk of " + std::to_string(length) + " bytes");
    }

    // A chunk's CRC covers its type and data but not its length, so it starts with the four type
    // bytes.
    uLong crc = chunks ? crc32(0, prefix + 4, 4) : 0;
    unsigned char ihdr[13] = {};
    unsigned char actl[8] = {};
    for (std::uint32_t done = 0; done < length;) {
      const std::size_t n = std::min<std::size_t>(PIECE, length - done);
      read_exactly(read, piece.data(), n);
      if (chunks) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(n));
      }
      // The whole chunk is in this one piece, since its length was checked to be 13 and a piece
      // holds 64 KiB; the same holds for the 8 bytes of acTL.
      if (is_header) std::memcpy(ihdr, piece.data(), 13);
      if (is_animation) std::memcpy(actl, piece.data(), 8);
      if (is_data && inflating) data->feed(piece.data(), n, expected);
      done += static_cast<std::uint32_t>(n);
    }
    unsigned char stored[4];
    read_exactly(read, reinterpret_cast<char*>(stored), sizeof stored);
    if (chunks && be32(byte_view(stored, 4), 0) != static_cast<std::uint32_t>(crc))
      damaged("bad CRC in the " + type + " chunk");

    if (is_header) {
      // Parsed only after the CRC comparison, and before the next chunk is read, so on_header can
      // refuse a size before image data are inflated.
      header = parse_header(ihdr);
      if (chunks) on_header(header.width, header.height);
      expected = expected_raw_size(header);
    }
    if (is_animation) frames = be32(byte_view(actl, 4), 0);
    seen_data = seen_data || is_data;
    first = false;
    // Bytes after IEND are neither read nor checked.
    if (type == "IEND") break;
  }
  if (!seen_data) damaged("no image data");
  if (inflating) data->finish(expected);
  return chunks ? frames : 0;
}

std::uint32_t check_png_data(std::string_view bytes, const HeaderCheck& on_header) {
  std::size_t at = 0;
  return check_png_data(
      [&](char* into, std::size_t count) {
        const std::size_t n = std::min(count, bytes.size() - at);
        std::memcpy(into, bytes.data() + at, n);
        at += n;
        return n;
      },
      bytes.size(), on_header);
}

}  // namespace trelvo
