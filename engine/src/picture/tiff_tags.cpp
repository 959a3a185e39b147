#include "picture/tiff_tags.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <set>

#include "bytes.h"
#include "picture/vips_call.h"

namespace trelvo {
namespace {

// The baseline and extension tags that lay out, code and show the pixels, with orientation,
// copyright, artist and the colour profile; in ascending order.
constexpr std::uint16_t PIXEL_TAGS[] = {
    254,    // NewSubfileType
    255,    // SubfileType
    256,    // ImageWidth
    257,    // ImageLength
    258,    // BitsPerSample
    259,    // Compression
    262,    // PhotometricInterpretation
    263,    // Threshholding
    264,    // CellWidth
    265,    // CellLength
    266,    // FillOrder
    273,    // StripOffsets
    274,    // Orientation
    277,    // SamplesPerPixel
    278,    // RowsPerStrip
    279,    // StripByteCounts
    280,    // MinSampleValue
    281,    // MaxSampleValue
    282,    // XResolution
    283,    // YResolution
    284,    // PlanarConfiguration
    290,    // GrayResponseUnit
    291,    // GrayResponseCurve
    292,    // T4Options
    293,    // T6Options
    296,    // ResolutionUnit
    297,    // PageNumber
    301,    // TransferFunction
    315,    // Artist
    317,    // Predictor
    318,    // WhitePoint
    319,    // PrimaryChromaticities
    320,    // ColorMap
    321,    // HalftoneHints
    322,    // TileWidth
    323,    // TileLength
    324,    // TileOffsets
    325,    // TileByteCounts
    332,    // InkSet
    333,    // InkNames
    334,    // NumberOfInks
    336,    // DotRange
    338,    // ExtraSamples
    339,    // SampleFormat
    340,    // SMinSampleValue
    341,    // SMaxSampleValue
    342,    // TransferRange
    347,    // JPEGTables
    512,    // JPEGProc
    513,    // JPEGInterchangeFormat
    514,    // JPEGInterchangeFormatLength
    515,    // JPEGRestartInterval
    517,    // JPEGLosslessPredictors
    518,    // JPEGPointTransforms
    519,    // JPEGQTables
    520,    // JPEGDCTables
    521,    // JPEGACTables
    529,    // YCbCrCoefficients
    530,    // YCbCrSubSampling
    531,    // YCbCrPositioning
    532,    // ReferenceBlackWhite
    33432,  // Copyright
    34675,  // InterColorProfile
};

constexpr std::uint32_t ASCII = 2;
constexpr std::size_t ENTRY_BYTES = 12;
// Far beyond any name or notice; a longer one is left out rather than read whole.
constexpr std::uint32_t MAX_TEXT_BYTES = 64 * 1024;

bool is_classic_tiff(std::string_view head) {
  return head.size() >= 8 && (head.starts_with(std::string_view("II*\0", 4)) ||
                              head.starts_with(std::string_view("MM\0*", 4)));
}

std::string read_exactly(const ReadAt& read, std::uint64_t offset, std::size_t count) {
  std::string out(count, '\0');
  if (read(offset, out.data(), count) != count) out.clear();
  return out;
}

}  // namespace

std::vector<TiffText> tiff_texts(const ReadAt& read, std::uint64_t size,
                                 std::span<const std::uint16_t> tags) {
  const std::string head = read_exactly(read, 0, 8);
  if (!is_classic_tiff(head)) return {};
  const TiffByteOrder order{head[0] == 'M'};
  const std::uint32_t directory = order.u32(head, 4);
  if (directory < 8 || size < 2 || directory > size - 2) return {};
  const std::string count_bytes = read_exactly(read, directory, 2);
  if (count_bytes.empty()) return {};
  const std::uint32_t count = order.u16(count_bytes, 0);
  const std::string entries = read_exactly(read, directory + 2, count * ENTRY_BYTES);
  if (entries.size() != count * ENTRY_BYTES) return {};
  std::vector<TiffText> rights;
  for (std::size_t at = 0; at < entries.size(); at += ENTRY_BYTES) {
    const auto tag = static_cast<std::uint16_t>(order.u16(entries, at));
    const std::uint32_t length = order.u32(entries, at + 4);
    if (std::find(tags.begin(), tags.end(), tag) == tags.end() ||
        order.u16(entries, at + 2) != ASCII || length == 0 || length > MAX_TEXT_BYTES) {
      continue;
    }
    std::string text = length <= 4 ? std::string(entries.substr(at + 8, length))
                                   : read_exactly(read, order.u32(entries, at + 8), length);
    if (!text.empty()) rights.push_back({tag, std::move(text)});
  }
  return rights;
}

std::string with_tiff_texts(std::string tiff, const std::vector<TiffText>& texts) {
  if (!is_classic_tiff(tiff)) throw ImageError("the copy is not a classic TIFF file");
  const TiffByteOrder order{tiff[0] == 'M'};
  const std::uint32_t directory = order.u32(tiff, 4);
  if (directory < 8 || directory > tiff.size() - 2) {
    throw ImageError("the copy's first TIFF directory lies outside the file");
  }
  const std::uint32_t count = order.u16(tiff, directory);
  if (count > (tiff.size() - directory - 6) / ENTRY_BYTES) {
    throw ImageError("the copy's first TIFF directory runs past the file's end");
  }
  struct Entry {
    std::uint16_t tag;
    std::string bytes;
  };
  std::vector<Entry> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = directory + 2 + i * ENTRY_BYTES;
    entries.push_back(
        {static_cast<std::uint16_t>(order.u16(tiff, at)), tiff.substr(at, ENTRY_BYTES)});
  }
  const std::uint32_t next = order.u32(tiff, directory + 2 + count * ENTRY_BYTES);
  for (const TiffText& text : texts) {
    if (std::any_of(entries.begin(), entries.end(),
                    [&](const Entry& e) { return e.tag == text.tag; })) {
      continue;
    }
    std::string entry;
    order.put16(entry, text.tag);
    order.put16(entry, ASCII);
    order.put32(entry, static_cast<std::uint32_t>(text.text.size()));
    if (text.text.size() <= 4) {
      entry += text.text;
      entry.resize(ENTRY_BYTES, '\0');
    } else {
      // Values start on a word boundary.
      if (tiff.size() % 2 != 0) tiff += '\0';
      order.put32(entry, static_cast<std::uint32_t>(tiff.size()));
      tiff += text.text;
    }
    entries.push_back({text.tag, std::move(entry)});
  }
  // A directory's entries go in ascending order of their tags.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  if (tiff.size() % 2 != 0) tiff += '\0';
  const auto moved = static_cast<std::uint32_t>(tiff.size());
  order.put16(tiff, static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries) tiff += e.bytes;
  order.put32(tiff, next);
  std::string header;
  order.put32(header, moved);
  tiff.replace(4, 4, header);
  return tiff;
}

namespace {

// Whether the directory at `directory` holds a tag beyond PIXEL_TAGS, cannot be read, or is a
// thumbnail (a reduced-resolution image) after the first; `next` gets the next one's offset.
bool directory_holds_private_tags(std::string_view tiff, TiffByteOrder order,
                                  std::uint32_t directory, bool first, std::uint32_t& next) {
  // The entry count, and the next directory's offset after the entries.
  if (directory < 8 || directory > tiff.size() || tiff.size() - directory < 6) return true;
  const std::uint32_t count = order.u16(tiff, directory);
  if (count > (tiff.size() - directory - 6) / 12) return true;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = directory + 2 + i * 12;
    const auto tag = static_cast<std::uint16_t>(order.u16(tiff, entry));
    if (!std::binary_search(std::begin(PIXEL_TAGS), std::end(PIXEL_TAGS), tag)) return true;
    if (first) continue;
    // NewSubfileType's bit 0 (LONG) and SubfileType 2 (SHORT) mark a reduced-resolution image.
    const std::uint32_t type = order.u16(tiff, entry + 2);
    if (tag == 254 && (type != 4 || (order.u32(tiff, entry + 8) & 1) != 0)) return true;
    if (tag == 255 && (type != 3 || order.u16(tiff, entry + 8) == 2)) return true;
  }
  next = order.u32(tiff, directory + 2 + count * 12);
  return false;
}

}  // namespace

bool tiff_holds_private_tags(std::string_view tiff) {
  if (tiff.size() < 8 || !(tiff.starts_with(std::string_view("II*\0", 4)) ||
                           tiff.starts_with(std::string_view("MM\0*", 4)))) {
    return true;
  }
  const TiffByteOrder order{tiff[0] == 'M'};
  std::set<std::uint32_t> seen;
  for (std::uint32_t directory = order.u32(tiff, 4); directory != 0;) {
    // A directory seen before closes a loop, which no reader gets out of.
    if (!seen.insert(directory).second) return true;
    std::uint32_t next = 0;
    if (directory_holds_private_tags(tiff, order, directory, seen.size() == 1, next)) return true;
    directory = next;
  }
  return false;
}

}  // namespace trelvo
