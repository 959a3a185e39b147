// The data of a ZIP entry read within bounds of our own: the sizes that its Zip64 record gives,
// where this build's minizip reads the 32-bit placeholders in their stead. The entry's raw bytes
// are inflated here, no further than the compressed size, and their CRC-32 is computed for the
// caller to check.
#ifndef TRELVO_ENGINE_BOUNDED_ENTRY_H_
#define TRELVO_ENGINE_BOUNDED_ENTRY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace trelvo {

class BoundedEntry {
 public:
  // Reads up to `size` raw bytes: their count, 0 at the end of the archive's data, below 0 on
  // an error.
  using ReadRaw = std::function<int(char* into, unsigned size)>;

  BoundedEntry(std::uint16_t method, std::uint64_t compressed_size, ReadRaw read_raw);
  BoundedEntry(const BoundedEntry&) = delete;
  BoundedEntry& operator=(const BoundedEntry&) = delete;
  ~BoundedEntry();

  // Up to `size` (> 0) bytes of uncompressed data; 0 once the data have ended. Throws
  // std::runtime_error with what is wrong: deflate data that are damaged or end before their
  // last block, or a read error (with the code ReadRaw gave).
  std::size_t read(char* buffer, std::size_t size);

  std::uint32_t crc32() const { return crc_; }

 private:
  struct Inflater;
  std::size_t read_raw(char* buffer, std::size_t size);

  ReadRaw read_raw_;
  std::uint64_t raw_left_;
  std::unique_ptr<Inflater> inflater_;  // null for stored data
  std::uint32_t crc_ = 0;
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_BOUNDED_ENTRY_H_
