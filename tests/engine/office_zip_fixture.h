// Test packages written and read back with minizip directly, independent of the engine's own
// ZIP owners, and byte patches that damage a package in one known way.
#ifndef TRELVO_TESTS_ENGINE_OFFICE_ZIP_FIXTURE_H_
#define TRELVO_TESTS_ENGINE_OFFICE_ZIP_FIXTURE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace trelvo::testing {

inline constexpr std::uint16_t STORED = 0;
inline constexpr std::uint16_t DEFLATED = 8;
// 2023-05-17 10:42:36
inline constexpr std::uint32_t SAMPLE_DOS_TIME =
    (43u << 25 | 5u << 21 | 17u << 16) | (10u << 11 | 42u << 5 | 18u);

struct ZipItem {
  std::string name;
  std::string data;
  std::uint16_t method = DEFLATED;
  std::uint32_t dos_time = SAMPLE_DOS_TIME;
  std::string comment;
  std::string local_extra;
  std::string central_extra;
  std::uint16_t flags = 0;
  std::uint16_t version_made_by = 0x0314;  // Unix, ZIP 2.0
  std::uint32_t external_attributes = 0;
  int level = -1;           // zlib's default
  std::uint64_t zeros = 0;  // zero bytes written after `data`, a chunk at a time
};

// An entry as minizip's reader sees it, local extra field included.
struct ZipItemRead {
  std::string name;
  std::string data;
  std::uint16_t method = 0;
  std::uint32_t dos_time = 0;
  std::string comment;
  std::string local_extra;
  std::string central_extra;
  std::uint16_t flags = 0;
  std::uint16_t version_made_by = 0;
  std::uint32_t external_attributes = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
};

void write_zip(const std::string& path, const std::vector<ZipItem>& items);
ZipItem zip_item(const std::string& name, const std::string& data);

// The names of the entries read, in their order, and the data of the one named `name`
// ("(missing)" when there is none).
std::vector<std::string> entry_names(const std::vector<ZipItemRead>& items);
std::string entry_data(const std::vector<ZipItemRead>& items, const std::string& name);

// A relationship of type image, and word/document.xml showing one inline picture of 2 x 1 inches
// for each relationship id in `ids`.
std::string image_relationship(const std::string& id, const std::string& target);
std::string word_document(const std::vector<std::string>& ids);

// Reads every entry and its data, checking length and CRC-32; throws on any minizip error.
std::vector<ZipItemRead> read_zip(const std::string& path);
// The same, checking the data without keeping it, for packages too large to hold.
std::vector<ZipItemRead> read_zip_headers(const std::string& path);

// Where an entry's records lie in the file, found by walking the central directory.
struct RawEntry {
  std::uint64_t local_header = 0;
  std::uint64_t central_header = 0;
  std::uint64_t data = 0;  // first byte of the stored or compressed data
};
RawEntry locate_entry(const std::string& zip_bytes, const std::string& name);

// Writes a little-endian field of `width` bytes into both of the entry's headers; the offsets
// are those of the local header (central offsets follow from the layout).
enum class HeaderField { kFlags, kMethod, kCrc, kUncompressedSize };
void patch_both_headers(std::string& zip_bytes, const std::string& name, HeaderField field,
                        std::uint32_t value);

// Photo-like pictures (3 bands, or 4 with alpha). The PNG is padded with a private ancillary
// chunk so that the file is exactly `total_bytes` long (0: no padding).
std::string png_bytes(int width, int height, int bands, std::size_t total_bytes = 0);
std::string jpeg_bytes(int width, int height, int quality = 85);

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_ENGINE_OFFICE_ZIP_FIXTURE_H_
