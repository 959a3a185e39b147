#include "office/ole_compound.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "bytes.h"
#include "platform/file_io.h"

namespace trelvo {
namespace {

constexpr std::size_t HEADER_BYTES = 512;
constexpr std::size_t DIRECTORY_ENTRY_BYTES = 128;
constexpr std::size_t NAME_FIELD_BYTES = 64;
constexpr std::size_t START_SECTOR_FIELD = 116;
constexpr std::size_t SIZE_FIELD = 120;
constexpr std::size_t HEADER_DIFAT_ENTRIES = 109;
// Sector numbers above this mark the end of a chain or an unused slot.
constexpr std::uint32_t LAST_REGULAR_SECTOR = 0xFFFFFFF9;
// Real directories span a handful of sectors; a chain longer than this is a loop or a forgery.
constexpr std::uint32_t MAX_DIRECTORY_SECTORS = 1024;

// Sector n of a compound file starts at (n + 1) sector sizes; the header fills sector "-1".
class CompoundFile {
 public:
  explicit CompoundFile(const ReadSource& source)
      : file_(source.open()), file_bytes_(source.size()) {}

  bool read_header() {
    header_ = read_at(0, HEADER_BYTES);
    if (!is_ole_compound_file(header_)) return false;
    const std::uint16_t shift = le16(header_, 0x1E);
    if (shift != 9 && shift != 12) return false;
    sector_bytes_ = std::size_t{1} << shift;
    return true;
  }

  std::uint32_t first_directory_sector() const { return le32(header_, 0x30); }
  std::uint32_t mini_stream_cutoff() const { return le32(header_, 0x38); }
  std::uint32_t first_mini_fat_sector() const { return le32(header_, 0x3C); }
  std::size_t mini_sector_bytes() const { return std::size_t{1} << (le16(header_, 0x20) & 15); }

  // `count` bytes from `offset` on in the chain of sectors that starts at `first`; empty when
  // the chain ends before them.
  std::string chain_bytes(std::uint32_t first, std::uint64_t offset, std::size_t count) {
    std::uint32_t index = first;
    const std::uint64_t max_hops = file_bytes_ / sector_bytes_ + 1;
    for (std::uint64_t hop = 0; hop < offset / sector_bytes_; ++hop) {
      if (index > LAST_REGULAR_SECTOR || hop > max_hops) return {};
      index = next_sector(index);
    }
    std::string out;
    std::size_t at = offset % sector_bytes_;
    for (std::uint64_t hop = 0; out.size() < count; ++hop) {
      if (index > LAST_REGULAR_SECTOR || hop > max_hops) return {};
      const std::string s = sector(index);
      if (s.empty()) return {};
      out.append(s, at, count - out.size());
      at = 0;
      index = next_sector(index);
    }
    return out;
  }

  // Empty when the sector is not wholly inside the file.
  std::string sector(std::uint32_t index) {
    return read_at((index + 1ull) * sector_bytes_, sector_bytes_);
  }

  // The sector after `index` in its chain, or a value above LAST_REGULAR_SECTOR.
  std::uint32_t next_sector(std::uint32_t index) {
    const std::size_t per_sector = sector_bytes_ / 4;
    const std::string fat = sector(fat_sector(index / per_sector));
    if (fat.empty()) return ~0u;
    return le32(fat, 4 * (index % per_sector));
  }

 private:
  // Where the FAT sector `k` lies: the header lists the first 109, a chain of DIFAT sectors the
  // rest, each holding its successor's number in its last slot.
  std::uint32_t fat_sector(std::uint64_t k) {
    if (k < HEADER_DIFAT_ENTRIES) return le32(header_, 0x4C + 4 * k);
    const std::size_t per_sector = sector_bytes_ / 4 - 1;
    k -= HEADER_DIFAT_ENTRIES;
    std::uint32_t difat = le32(header_, 0x44);
    for (std::uint64_t hop = 0; hop < k / per_sector; ++hop) {
      const std::string s = sector(difat);
      if (s.empty() || hop > file_bytes_ / sector_bytes_) return ~0u;
      difat = le32(s, 4 * per_sector);
    }
    const std::string s = sector(difat);
    return s.empty() ? ~0u : le32(s, 4 * (k % per_sector));
  }

  std::string read_at(std::uint64_t offset, std::size_t count) {
    if (offset > file_bytes_ || file_bytes_ - offset < count) return {};
    std::string data(count, '\0');
    if (file_seek(file_.get(), static_cast<std::int64_t>(offset), SEEK_SET) != 0) return {};
    return std::fread(data.data(), 1, count, file_.get()) == count ? data : std::string();
  }

  UniqueFile file_;
  std::uint64_t file_bytes_;
  std::string header_;
  std::size_t sector_bytes_ = 512;
};

bool entry_is_named(std::string_view entry, std::u16string_view name) {
  const std::size_t name_bytes = le16(entry, NAME_FIELD_BYTES);  // with its terminating NUL
  if (name_bytes != 2 * (name.size() + 1)) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (le16(entry, 2 * i) != name[i]) return false;
  }
  return true;
}

// The directory entry of this name, or empty.
std::string find_entry(CompoundFile& file, std::u16string_view name) {
  std::uint32_t index = file.first_directory_sector();
  for (std::uint32_t visited = 0; index <= LAST_REGULAR_SECTOR && visited < MAX_DIRECTORY_SECTORS;
       ++visited) {
    const std::string sector = file.sector(index);
    if (sector.empty()) return {};
    for (std::size_t at = 0; at + DIRECTORY_ENTRY_BYTES <= sector.size();
         at += DIRECTORY_ENTRY_BYTES) {
      const std::string_view entry = std::string_view(sector).substr(at, DIRECTORY_ENTRY_BYTES);
      if (entry_is_named(entry, name)) return std::string(entry);
    }
    index = file.next_sector(index);
  }
  return {};
}

std::uint64_t stream_size(std::string_view entry) {
  return le32(entry, SIZE_FIELD) | std::uint64_t{le32(entry, SIZE_FIELD + 4)} << 32;
}

}  // namespace

bool is_ole_compound_file(std::string_view head) { return head.starts_with(OLE_SIGNATURE); }

bool ole_directory_lists(const ReadSource& source, std::u16string_view name) {
  CompoundFile file(source);
  return file.read_header() && !find_entry(file, name).empty();
}

std::string ole_stream_head(const ReadSource& source, std::u16string_view name, std::size_t count) {
  CompoundFile file(source);
  if (!file.read_header()) return {};
  const std::string entry = find_entry(file, name);
  if (entry.empty()) return {};
  const std::uint64_t size = stream_size(entry);
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, size));
  const std::uint32_t start = le32(entry, START_SECTOR_FIELD);
  if (size >= file.mini_stream_cutoff()) return file.chain_bytes(start, 0, wanted);

  // A short stream lives in the mini stream, the root entry's chain cut into mini sectors, which
  // the mini FAT links as the FAT links sectors.
  const std::string root = find_entry(file, u"Root Entry");
  if (root.empty()) return {};
  const std::uint32_t container = le32(root, START_SECTOR_FIELD);
  const std::size_t mini_bytes = file.mini_sector_bytes();
  std::string out;
  std::uint32_t mini = start;
  for (std::uint32_t hops = 0; out.size() < wanted; ++hops) {
    if (mini > LAST_REGULAR_SECTOR || hops > size / mini_bytes) return {};
    const std::string bytes = file.chain_bytes(container, std::uint64_t{mini} * mini_bytes,
                                               std::min(mini_bytes, wanted - out.size()));
    const std::string link = file.chain_bytes(file.first_mini_fat_sector(), 4ull * mini, 4);
    if (bytes.empty() || link.empty()) return {};
    out += bytes;
    mini = le32(link, 0);
  }
  return out;
}

}  // namespace trelvo
