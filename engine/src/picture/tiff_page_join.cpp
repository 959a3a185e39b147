/*
 * Appends each page without its header and adds one shift, the distance its bytes have moved, to
 * the offsets in its directory. Directories are chained through link_, the position of the four
 * bytes that will point to the next one: add() fills them, then moves link_ to the end of the
 * directory just added. Pages thus follow the order of the add() calls, and take() moves the
 * finished file out.
 */
#include "picture/tiff_page_join.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "bytes.h"
#include "picture/vips_call.h"

namespace trelvo {
namespace {

constexpr std::size_t HEADER_BYTES = 8;
constexpr std::size_t ENTRY_BYTES = 12;

// Tags whose values are offsets of the page's coded data.
bool holds_data_offsets(std::uint32_t tag) {
  return tag == 273      // StripOffsets
         || tag == 324   // TileOffsets
         || tag == 513;  // JPEGInterchangeFormat
}

// Tags whose values are offsets of further directories, which a page of its own never needs.
bool holds_directory_offsets(std::uint32_t tag, std::uint32_t type) {
  return type == 13 || tag == 330 || tag == 34665 || tag == 34853 || tag == 40965;
}

[[noreturn]] void refuse(const std::string& why) {
  throw ImageError("cannot join the TIFF pages: " + why);
}

// Works by position on the string itself, so it stays valid when add() appends and the buffer
// moves.
class PageWriter {
 public:
  PageWriter(std::string& out, TiffByteOrder order) : out_(out), order_(order) {}

  std::uint32_t u16(std::size_t at) const { return order_.u16(out_, at); }
  std::uint32_t u32(std::size_t at) const { return order_.u32(out_, at); }

  void set16(std::size_t at, std::uint32_t value) {
    std::string bytes;
    order_.put16(bytes, value);
    out_.replace(at, 2, bytes);
  }
  void set32(std::size_t at, std::uint32_t value) {
    std::string bytes;
    order_.put32(bytes, value);
    out_.replace(at, 4, bytes);
  }

 private:
  std::string& out_;
  TiffByteOrder order_;
};

// Summed in 64 bits, so a total past 32 bits is seen rather than wrapped: 0xFFFFFFF0 + 0x20 gives
// 0x100000010 and is refused.
std::uint32_t moved(std::uint64_t offset, std::uint64_t shift) {
  const std::uint64_t to = offset + shift;
  if (to > std::numeric_limits<std::uint32_t>::max()) refuse("the pages pass 4 GiB");
  return static_cast<std::uint32_t>(to);
}

}  // namespace

void TiffPageJoin::add(std::string_view page) {
  if (out_.empty()) {
    if (page.size() < HEADER_BYTES) refuse("a page is not a TIFF file");
    out_.assign(page.substr(0, HEADER_BYTES));
    link_ = 4;
  }
  const TiffByteOrder order{out_[0] == 'M'};
  PageWriter writer(out_, order);
  if (page.size() < HEADER_BYTES || page.compare(0, 4, std::string_view(out_).substr(0, 4)) != 0) {
    refuse("a page is not a classic TIFF file in the first page's byte order");
  }
  // Offsets are to words.
  if (out_.size() % 2 != 0) out_.push_back('\0');
  // With 1001 bytes so far, the padding makes base 1002 and shift 994, and the page's offset 8
  // lands at 1002. For the first page base is 8 and shift 0, so its offsets stay.
  const std::size_t base = out_.size();
  // A page's offset o, counted from its own header, lands at o + shift in the joined file.
  const std::uint64_t shift = base - HEADER_BYTES;
  out_.append(page.substr(HEADER_BYTES));
  const auto at = [&](std::uint64_t offset, std::uint64_t bytes) -> std::size_t {
    if (offset < HEADER_BYTES || offset > page.size() || page.size() - offset < bytes) {
      refuse("an offset runs past the page's end");
    }
    return static_cast<std::size_t>(offset + shift);
  };

  const std::uint32_t directory = order.u32(page, 4);
  const std::size_t dir = at(directory, 2);
  const std::uint32_t count = writer.u16(dir);
  // Called for its check alone: the entries and the four-byte link after them must lie in the page
  // before the loop reads them. Ten entries need 2 + 120 + 4 = 126 bytes.
  at(directory, 2 + std::uint64_t{count} * ENTRY_BYTES + 4);
  writer.set32(link_, moved(directory, shift));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = dir + 2 + i * ENTRY_BYTES;
    const std::uint32_t tag = writer.u16(entry);
    const std::uint32_t type = writer.u16(entry + 2);
    const std::uint32_t values = writer.u32(entry + 4);
    const std::size_t value_bytes = tiff_type_bytes(type);
    if (value_bytes == 0) refuse("tag " + std::to_string(tag) + " has an unknown type");
    if (holds_directory_offsets(tag, type)) {
      refuse("tag " + std::to_string(tag) + " points to further directories");
    }
    const std::uint64_t bytes = std::uint64_t{values} * value_bytes;
    std::size_t value = entry + 8;
    // Up to four bytes of values sit in the entry itself: two SHORTs stay there, while two LONGs
    // take 8 bytes and the entry holds their offset.
    if (bytes > 4) {
      const std::uint32_t offset = writer.u32(value);
      value = at(offset, bytes);
      writer.set32(entry + 8, moved(offset, shift));
    }
    if (!holds_data_offsets(tag)) continue;
    for (std::uint32_t v = 0; v < values; ++v) {
      if (type == 3) {
        const std::uint32_t to = moved(writer.u16(value + 2 * v), shift);
        // The value keeps its two bytes: with a shift of 70000, offset 8 would become 70008, above
        // 65535.
        if (to > 0xFFFF) refuse("a short offset cannot reach its page");
        writer.set16(value + 2 * v, to);
      } else if (type == 4) {
        writer.set32(value + 4 * v, moved(writer.u32(value + 4 * v), shift));
      } else {
        refuse("tag " + std::to_string(tag) + " holds offsets of another type than SHORT or LONG");
      }
    }
  }
  link_ = dir + 2 + count * ENTRY_BYTES;
  // Zero ends the chain if this page is the last; the next add() overwrites it.
  if (writer.u32(link_) != 0) refuse("a page holds more than one directory");
}

std::string TiffPageJoin::take() && {
  if (out_.empty()) refuse("there are none");
  return std::move(out_);
}

}  // namespace trelvo
