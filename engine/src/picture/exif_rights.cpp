/*
 * Reads the first directory of a TIFF structure, gathers at most one entry for each of three tags,
 * and lays them out as a new block in the same byte order. Gathering only takes views into the
 * input; bytes are copied once the new block is built as header, directory, then the values too
 * long for their entries. A broken structure throws, while an entry without a usable value is
 * passed over.
 */
#include "picture/exif_rights.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bytes.h"
#include "picture/vips_call.h"

namespace trelvo {
namespace {

constexpr std::uint32_t ORIENTATION = 0x0112;
constexpr std::uint32_t ARTIST = 0x013B;
constexpr std::uint32_t COPYRIGHT = 0x8298;
constexpr std::size_t ENTRY_BYTES = 12;

struct KeptEntry {
  std::uint32_t tag;
  std::string_view entry;
  std::string_view value;  // what lies outside the directory; empty when held in the entry
};

}  // namespace

std::string exif_keeping_rights(std::string_view tiff) {
  // The size test comes first: it covers the offset read at byte 4 and keeps the subtraction of 2
  // below from wrapping.
  if (tiff.size() < 8 || !(tiff.starts_with(std::string_view("II*\0", 4)) ||
                           tiff.starts_with(std::string_view("MM\0*", 4)))) {
    throw ImageError("its EXIF block is not a TIFF structure");
  }
  const TiffByteOrder order{tiff[0] == 'M'};
  const std::uint32_t directory = order.u32(tiff, 4);
  if (directory < 8 || directory > tiff.size() - 2) {
    throw ImageError("its EXIF block's first directory lies outside the block");
  }
  const std::uint32_t count = order.u16(tiff, directory);
  // Dividing the room left avoids a product to overflow: a 40-byte block with its directory at 8
  // has room for (40 - 8 - 2) / 12 = 2 entries.
  if (count > (tiff.size() - directory - 2) / ENTRY_BYTES) {
    throw ImageError("its EXIF block's first directory runs past the block's end");
  }
  std::vector<KeptEntry> kept;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = directory + 2 + i * ENTRY_BYTES;
    const std::uint32_t tag = order.u16(tiff, at);
    if (tag != ORIENTATION && tag != ARTIST && tag != COPYRIGHT) continue;
    // The first usable entry of a tag wins; one skipped below does not block a later one.
    if (std::any_of(kept.begin(), kept.end(), [&](const KeptEntry& k) { return k.tag == tag; })) {
      continue;
    }
    // Taken in 64 bits, since a large count times the type's size can exceed 32.
    const std::uint64_t bytes =
        std::uint64_t{tiff_type_bytes(order.u16(tiff, at + 2))} * order.u32(tiff, at + 4);
    if (bytes == 0) continue;
    const std::string_view entry = tiff.substr(at, ENTRY_BYTES);
    if (bytes <= 4) {
      kept.push_back({tag, entry, {}});
      continue;
    }
    const std::uint32_t offset = order.u32(tiff, at + 8);
    if (offset > tiff.size() || bytes > tiff.size() - offset) continue;
    kept.push_back({tag, entry, tiff.substr(offset, bytes)});
  }
  if (kept.empty()) return {};
  // A directory's entries go in ascending order of their tags.
  std::sort(kept.begin(), kept.end(),
            [](const KeptEntry& a, const KeptEntry& b) { return a.tag < b.tag; });

  // TIFF wants each value at an even offset; a block whose own values are not so may be too small
  // for the padding.
  const auto block = [&](bool even) {
    std::string out(tiff.substr(0, 4));
    order.put32(out, 8);
    order.put16(out, static_cast<std::uint32_t>(kept.size()));
    std::string values;
    // Counted from the block's start: two entries give 8 + 2 + 24 + 4 = 38. The sum is even for
    // any number of entries, so the length of the values alone decides the padding.
    const std::size_t values_at = 8 + 2 + kept.size() * ENTRY_BYTES + 4;
    for (const KeptEntry& k : kept) {
      out += k.entry.substr(0, 8);  // tag, type and count
      if (k.value.empty()) {
        out += k.entry.substr(8);
        continue;
      }
      if (even && values.size() % 2 != 0) values += '\0';
      order.put32(out, static_cast<std::uint32_t>(values_at + values.size()));
      values += k.value;
    }
    order.put32(out, 0);  // no further directory: the thumbnail's went
    return out + values;
  };
  std::string out = block(true);
  if (out.size() > tiff.size()) out = block(false);
  if (out.size() > tiff.size()) throw ImageError("its EXIF block's entries share their bytes");
  return out;
}

}  // namespace trelvo
