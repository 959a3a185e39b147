/*
 * Reads a ZIP entry's data piece by piece, inflating them if they are deflated and passing them
 * through otherwise. Raw bytes come from the callback, and raw_left_ keeps the requests within the
 * declared compressed size. Each read adds the bytes it delivers to a running CRC-32, which covers
 * the whole entry only once read has returned 0.
 */
#include "office/bounded_entry.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include <zlib.h>

namespace trelvo {
namespace {

constexpr std::uint16_t METHOD_DEFLATED = 8;
constexpr std::size_t RAW_PIECE = 64 * 1024;
// zlib counts single calls in uInt.
constexpr std::size_t MAX_CALL_BYTES = 1u << 30;

}  // namespace

struct BoundedEntry::Inflater {
  z_stream stream{};
  std::vector<char> input = std::vector<char>(RAW_PIECE);
  bool ended = false;

  Inflater() {
    // Negative window bits select raw deflate, the form ZIP entries hold, without zlib's own
    // header and trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
      throw std::runtime_error("the deflate decoder cannot start");
    }
  }
  ~Inflater() { inflateEnd(&stream); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

BoundedEntry::BoundedEntry(std::uint16_t method, std::uint64_t compressed_size, ReadRaw read_raw)
    : read_raw_(std::move(read_raw)),
      raw_left_(compressed_size),
      inflater_(method == METHOD_DEFLATED ? std::make_unique<Inflater>() : nullptr) {}

BoundedEntry::~BoundedEntry() = default;

std::size_t BoundedEntry::read_raw(char* buffer, std::size_t size) {
  // With 100000 raw bytes left, a request for 65536 that is met in full leaves 34464 as the most
  // the next one can ask for; at 0 the callback is no longer called.
  const auto wanted = static_cast<unsigned>(
      std::min({raw_left_, std::uint64_t{size}, std::uint64_t{MAX_CALL_BYTES}}));
  if (wanted == 0) return 0;
  const int n = read_raw_(buffer, wanted);
  if (n < 0) throw std::runtime_error("read error " + std::to_string(n));
  raw_left_ -= static_cast<std::uint64_t>(n);
  return static_cast<std::size_t>(n);
}

std::size_t BoundedEntry::read(char* buffer, std::size_t size) {
  size = std::min(size, MAX_CALL_BYTES);
  std::size_t got = 0;
  if (!inflater_) {
    got = read_raw(buffer, size);
  } else {
    Inflater& in = *inflater_;
    z_stream& z = in.stream;
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = static_cast<uInt>(size);
    // Inflating can use up input, such as a block header, without giving output. The loop
    // therefore runs until a byte is out or the stream ends, since a return of 0 tells the caller
    // that the data are over. Unused input stays in the buffer for the next call.
    while (!in.ended && z.avail_out == size) {
      if (z.avail_in == 0) {
        const std::size_t raw = read_raw(in.input.data(), in.input.size());
        if (raw == 0) throw std::runtime_error("the deflate data end before their last block");
        z.next_in = reinterpret_cast<Bytef*>(in.input.data());
        z.avail_in = static_cast<uInt>(raw);
      }
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        in.ended = true;
      } else if (rc != Z_OK) {
        throw std::runtime_error(std::string("damaged deflate data (") +
                                 (z.msg != nullptr ? z.msg : "no reason given") + ")");
      }
    }
    got = size - z.avail_out;
  }
  crc_ = static_cast<std::uint32_t>(
      ::crc32(crc_, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(got)));
  return got;
}

}  // namespace trelvo
