#include "picture/heif_boxes.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "bytes.h"

namespace trelvo {
namespace {

// Real files hold a handful; the walk stays short whatever a damaged one claims.
constexpr std::size_t MAX_BOXES = 1024;

std::uint64_t big_endian(const unsigned char* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

struct Box {
  std::string_view type;
  std::string_view body;  // after the box's header
};

// The boxes that fill `data`; nothing when one of them cannot be read.
std::optional<std::vector<Box>> boxes_in(std::string_view data) {
  std::vector<Box> boxes;
  for (std::size_t at = 0; at < data.size();) {
    if (data.size() - at < 8 || boxes.size() == MAX_BOXES) return std::nullopt;
    std::uint64_t length = be32(data, at);
    std::size_t header = 8;
    if (length == 1) {
      if (data.size() - at < 16) return std::nullopt;
      length = std::uint64_t{be32(data, at + 8)} << 32 | be32(data, at + 12);
      header = 16;
    } else if (length == 0) {  // the last box, to the end
      length = data.size() - at;
    }
    if (length < header || length > data.size() - at) return std::nullopt;
    boxes.push_back({data.substr(at + 4, 4), data.substr(at + header, length - header)});
    at += length;
  }
  return boxes;
}

// The boxes inside a full box's body, after its version and flags and `fields` bytes more.
std::optional<std::vector<Box>> boxes_after(std::string_view body, std::size_t fields) {
  if (body.size() < 4 + fields) return std::nullopt;
  return boxes_in(body.substr(4 + fields));
}

bool lists_metadata_item(const Box& iinf) {
  if (iinf.body.empty()) return true;
  const std::optional<std::vector<Box>> entries =
      boxes_after(iinf.body, iinf.body[0] == 0 ? 2 : 4);  // the entry count
  if (!entries) return true;
  for (const Box& infe : *entries) {
    if (infe.type != "infe") continue;
    if (infe.body.empty()) return true;
    const unsigned version = static_cast<unsigned char>(infe.body[0]);
    if (version < 2) return true;  // no item type, only a content type
    // After the version and flags, the item's ID and its protection index.
    const std::size_t type_at = 4 + (version == 2 ? 2 : 4) + 2;
    if (infe.body.size() < type_at + 4) return true;
    const std::string_view type = infe.body.substr(type_at, 4);
    if (type == "Exif" || type == "mime" || type == "uri ") return true;
  }
  return false;
}

}  // namespace

bool has_heif_metadata_items(std::string_view bytes) {
  const std::optional<std::vector<Box>> top = boxes_in(bytes);
  if (!top) return true;
  for (const Box& meta : *top) {
    if (meta.type != "meta") continue;
    const std::optional<std::vector<Box>> parts = boxes_after(meta.body, 0);
    if (!parts) return true;
    for (const Box& part : *parts) {
      if (part.type == "iinf" && lists_metadata_item(part)) return true;
    }
  }
  return false;
}

bool has_heif_image_sequence(const ReadAt& read, std::uint64_t size) {
  std::uint64_t at = 0;
  for (std::size_t box = 0; box < MAX_BOXES && size - at >= 8; ++box) {
    unsigned char header[16];
    const std::size_t got =
        read(at, reinterpret_cast<char*>(header),
             static_cast<std::size_t>(std::min<std::uint64_t>(sizeof header, size - at)));
    if (got < 8) return false;
    if (std::memcmp(header + 4, "moov", 4) == 0) return true;
    std::uint64_t length = big_endian(header, 4);
    std::uint64_t header_length = 8;
    if (length == 0) return false;  // the last box, to the end of the file
    if (length == 1) {
      if (got < 16) return false;
      length = big_endian(header + 8, 8);
      header_length = 16;
    }
    if (length < header_length || length > size - at) return false;
    at += length;
  }
  return false;
}

bool has_heif_image_sequence(std::string_view bytes) {
  return has_heif_image_sequence(
      [&](std::uint64_t offset, char* into, std::size_t count) {
        const std::size_t n = std::min<std::size_t>(count, bytes.size() - offset);
        std::memcpy(into, bytes.data() + offset, n);
        return n;
      },
      bytes.size());
}

}  // namespace trelvo
