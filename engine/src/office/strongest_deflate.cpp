/*
 * Compresses data with libdeflate, handing back a result only when it beats a given size, and
 * computes CRC-32 checksums with the same library.
 */
#include "office/strongest_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <new>

namespace trelvo {
namespace {

constexpr int STRONGEST_LEVEL = 12;

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

std::optional<std::string> strongest_deflate(std::string_view data, std::uint64_t than) {
  // No result is shorter than nothing, and than - 1 below would wrap around to a huge number.
  if (than == 0) return std::nullopt;
  const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
      libdeflate_alloc_compressor(STRONGEST_LEVEL));
  if (!compressor) throw std::bad_alloc();
  // Only a result shorter than `than` is wanted: the buffer stops the coder one byte short.
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(
      than - 1, libdeflate_deflate_compress_bound(compressor.get(), data.size())));
  std::string out(room, '\0');
  const std::size_t size =
      libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), out.data(), room);
  // libdeflate returns 0 when the output does not fit: with than at 100, room is at most 99, so a
  // 100-byte result ends here.
  if (size == 0) return std::nullopt;
  out.resize(size);
  return out;
}

std::uint32_t crc32_of(std::string_view data) {
  return libdeflate_crc32(0, data.data(), data.size());
}

}  // namespace trelvo
