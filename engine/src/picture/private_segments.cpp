/*
 * Removes metadata from an encoded picture without touching its coded pixels. The format is
 * sniffed from the first bytes; JPEG, PNG and WebP are then walked segment by segment into a new
 * string, copying what the picture needs and reducing the first EXIF block to its rights. TIFF and
 * HEIF are only tested for metadata, and refused when they hold some. An empty optional means that
 * the input can be used as it is, and damaged structure throws ImageError instead of giving a
 * partial result.
 */
#include "picture/private_segments.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include <zlib.h>

#include "bytes.h"
#include "picture/exif_rights.h"
#include "picture/heif_boxes.h"
#include "picture/picture.h"
#include "picture/tiff_tags.h"

namespace trelvo {
namespace {

// An EXIF block cut down to its rights, with the "Exif\0" and pad byte that JPEG puts before its
// TIFF structure and that some PNG and WebP writers copy along; empty when nothing is kept.
std::string exif_rights_block(std::string_view block) {
  // The prefix is six bytes although five are compared, because the pad byte may hold anything. A
  // block of just the five bytes would put substr past its end, hence the size check.
  const std::size_t prefix = block.starts_with(std::string_view("Exif\0", 5)) ? 6 : 0;
  if (block.size() < prefix) throw ImageError("its EXIF block is not a TIFF structure");
  const std::string rights = exif_keeping_rights(block.substr(prefix));
  return rights.empty() ? rights : std::string(block.substr(0, prefix)) + rights;
}

// The length field counts its own two bytes but not the marker: a 14-byte body is written with
// length 16. The field has 16 bits, so a body may hold at most 65533 bytes.
std::string jpeg_segment(unsigned char marker, std::string_view body) {
  std::string segment("\xFF");
  segment += static_cast<char>(marker);
  put_be16(segment, static_cast<std::uint32_t>(body.size() + 2));
  segment += body;
  return segment;
}

// Where the entropy-coded data that start at `at` end: at the first marker that is neither a
// stuffed zero nor a restart.
std::size_t scan_end(std::string_view jpeg, std::size_t at) {
  for (; at + 1 < jpeg.size(); ++at) {
    if (static_cast<unsigned char>(jpeg[at]) != 0xFF) continue;
    const auto next = static_cast<unsigned char>(jpeg[at + 1]);
    // FF 00 and FF D0 to FF D7 belong to the scan. FF FF ends it too, and the caller's loop then
    // skips the first FF as a fill byte.
    if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) return at;
  }
  throw ImageError("the JPEG data end inside a scan");
}

// What an APP segment or comment becomes: itself, a cut-down form, or nothing.
std::string kept_jpeg_segment(unsigned char marker, std::string_view segment, std::string_view body,
                              bool& exif_seen) {
  if (marker == 0xE0 && body.starts_with(std::string_view("JFIF\0", 5))) {
    if (body.size() < 14) return std::string(segment);
    std::string jfif(body.substr(0, 14));
    // Bytes 12 and 13 are the thumbnail's width and height; its pixels follow them and were cut
    // off above, so both must become 0. A body too short to have these fields is copied unchanged.
    jfif[12] = jfif[13] = 0;  // no thumbnail
    return jpeg_segment(marker, jfif);
  }
  // These two change how the pixels are shown: the colour profile, and Adobe's marker, which tells
  // decoders the colour transform of the samples.
  if ((marker == 0xE2 && body.starts_with(std::string_view("ICC_PROFILE\0", 12))) ||
      (marker == 0xEE && body.starts_with("Adobe"))) {
    return std::string(segment);
  }
  if (marker == 0xE1 && body.starts_with(std::string_view("Exif\0", 5)) && !exif_seen) {
    // Set even when no rights are found, so a second EXIF segment is dropped rather than taken in
    // place of the first.
    exif_seen = true;
    const std::string rights = exif_rights_block(body);
    if (!rights.empty()) return jpeg_segment(marker, rights);
  }
  return {};
}

std::string jpeg_without_private_segments(std::string_view jpeg) {
  std::string out(jpeg.substr(0, 2));
  bool exif_seen = false;
  std::size_t at = 2;  // after SOI
  while (true) {
    if (at + 2 > jpeg.size()) throw ImageError("the JPEG data end before their end marker");
    if (static_cast<unsigned char>(jpeg[at]) != 0xFF) {
      throw ImageError("damaged JPEG data: no marker where a segment starts");
    }
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD9) return out + "\xFF\xD9";  // end of image: what follows is not the picture
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
      out += jpeg.substr(at, 2);
      at += 2;
      continue;
    }
    if (at + 4 > jpeg.size()) throw ImageError("the JPEG data end inside a segment");
    const std::size_t length = be16(jpeg, at + 2);
    // The length includes its own two bytes, so less than 2 is impossible, and the segment ends at
    // at + 2 + length.
    if (length < 2 || at + 2 + length > jpeg.size()) {
      throw ImageError("damaged JPEG data: a segment runs past the end");
    }
    const std::string_view segment = jpeg.substr(at, 2 + length);
    const std::string_view body = segment.substr(4);
    at += segment.size();
    if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
      out += kept_jpeg_segment(marker, segment, body, exif_seen);
    } else if (marker == 0xDA) {  // start of scan, followed by its coded data
      // By now at is past the scan's header, so the copy starts segment.size() earlier and takes
      // header and coded data together. The loop goes on at the marker found, which lets a
      // progressive picture bring further scans.
      const std::size_t end = scan_end(jpeg, at);
      out += jpeg.substr(at - segment.size(), segment.size() + end - at);
      at = end;
    } else {
      out += segment;
    }
  }
}

// The CRC has to be computed anew because the data changed; chunks that are kept whole are copied
// with the CRC they came with.
std::string png_chunk(std::string_view type, std::string_view data) {
  std::string chunk;
  put_be32(chunk, static_cast<std::uint32_t>(data.size()));
  chunk += type;
  chunk += data;
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  put_be32(chunk, static_cast<std::uint32_t>(crc));
  return chunk;
}

std::string png_without_private_chunks(std::string_view png) {
  std::string out(png.substr(0, 8));
  bool exif_seen = false;
  std::size_t at = 8;
  while (true) {
    if (at + 12 > png.size()) throw ImageError("the PNG data end before their IEND chunk");
    const std::uint32_t length = be32(png, at);
    // The check above guarantees 12 bytes from at, so this subtraction cannot wrap.
    if (length > png.size() - at - 12)
      throw ImageError("damaged PNG data: a chunk runs past the end");
    const std::string_view type = png.substr(at + 4, 4);
    const std::string_view chunk = png.substr(at, 12 + length);
    at += chunk.size();
    // Only these text and time chunks are dropped by name; other types, unknown ones included, are
    // copied.
    if (type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "tIME") continue;
    if (type == "eXIf") {
      if (exif_seen) continue;
      exif_seen = true;
      const std::string rights = exif_rights_block(chunk.substr(8, length));
      if (!rights.empty()) out += png_chunk(type, rights);
      continue;
    }
    out += chunk;
    if (type == "IEND") return out;
  }
}

// The size field gives the length without padding, while the chunk itself is padded to an even
// length: 3 bytes of data are written with size 3 and take 12 bytes in all.
std::string riff_chunk(std::string_view fourcc, std::string_view data) {
  std::string chunk(fourcc);
  put_le32(chunk, static_cast<std::uint32_t>(data.size()));
  chunk += data;
  if (data.size() % 2 != 0) chunk += '\0';
  return chunk;
}

// A list of what stays, unlike the PNG walk's list of what goes: XMP and unknown chunks are
// dropped because they are not named here.
bool is_webp_chunk(std::string_view fourcc) {
  for (const std::string_view known : {"VP8X", "ICCP", "ANIM", "ANMF", "ALPH", "VP8 ", "VP8L"}) {
    if (fourcc == known) return true;
  }
  return false;
}

std::string webp_without_private_chunks(std::string_view webp) {
  constexpr std::size_t HEADER = 12;
  // The RIFF size counts from byte 8, so a size of 4 gives an end of 12, just the header. Bytes
  // past this end are left out of the copy.
  const std::uint64_t end = std::uint64_t{le32(webp, 4)} + 8;
  if (end > webp.size() || end < HEADER)
    throw ImageError("the WebP data end before their RIFF size");
  std::string out(webp.substr(0, HEADER));
  std::size_t vp8x_flags = std::string::npos;
  bool exif_seen = false;
  bool exif_kept = false;
  for (std::size_t at = HEADER; at < end;) {
    if (end - at < 8) throw ImageError("damaged WebP data: a chunk header runs past the end");
    const std::string_view fourcc = webp.substr(at, 4);
    const std::uint32_t size = le32(webp, at + 4);
    if (size > end - at - 8) throw ImageError("damaged WebP data: a chunk runs past the end");
    const std::string_view data = webp.substr(at + 8, size);
    // The last chunk may lack its pad byte: with 3 bytes of data and 11 bytes left, the step of 12
    // is cut to 11 so that at lands on end.
    at += std::min<std::uint64_t>(8 + std::uint64_t{size} + size % 2, end - at);
    if (fourcc == "EXIF") {
      if (exif_seen) continue;
      exif_seen = true;
      const std::string rights = exif_rights_block(data);
      if (rights.empty()) continue;
      exif_kept = true;
      out += riff_chunk(fourcc, rights);
    } else if (is_webp_chunk(fourcc)) {
      if (fourcc == "VP8X" && size > 0 && vp8x_flags == std::string::npos) {
        // An offset into the output, not the input: the flags are the first data byte, 8 bytes
        // after the chunk's start.
        vp8x_flags = out.size() + 8;
      }
      out += riff_chunk(fourcc, data);
    }
  }
  // Done after the walk, because only then is it known whether an EXIF chunk was kept. Flags of
  // 0x2C become 0x20 without one and 0x28 with one, so they agree with the chunks present.
  if (vp8x_flags != std::string::npos) {
    constexpr unsigned char XMP_FLAG = 0x04;
    constexpr unsigned char EXIF_FLAG = 0x08;
    auto flags = static_cast<unsigned char>(out[vp8x_flags]);
    flags = static_cast<unsigned char>(flags & ~XMP_FLAG & ~EXIF_FLAG);
    if (exif_kept) flags |= EXIF_FLAG;
    out[vp8x_flags] = static_cast<char>(flags);
  }
  std::string riff_size;
  // Dropped chunks shorten the file, so the RIFF size is rewritten from the output's length, less
  // the 8 bytes it does not count.
  put_le32(riff_size, static_cast<std::uint32_t>(out.size() - 8));
  out.replace(4, 4, riff_size);
  return out;
}

// The stripped bytes, or nothing when they are the input's.
std::optional<std::string> unless_same(std::string stripped, std::string_view encoded) {
  if (stripped == encoded) return std::nullopt;
  return stripped;
}

}  // namespace

std::optional<std::string> without_private_segments(std::string_view encoded) {
  const std::optional<ImageFormat> format = sniff_image_format(encoded.substr(0, 16));
  if (!format) throw ImageError("not a JPEG, PNG, WebP or BMP picture");
  switch (*format) {
    case ImageFormat::kJpeg:
      return unless_same(jpeg_without_private_segments(encoded), encoded);
    case ImageFormat::kPng:
      return unless_same(png_without_private_chunks(encoded), encoded);
    case ImageFormat::kWebp:
      return unless_same(webp_without_private_chunks(encoded), encoded);
    case ImageFormat::kBmp:
      return std::nullopt;
    // No rewriting is tried for TIFF or HEIF: the result is either that nothing needs removing or
    // an error.
    case ImageFormat::kTiff:
      if (!tiff_holds_private_tags(encoded)) return std::nullopt;
      throw ImageError("the tags of a TIFF file cannot be removed without re-encoding it");
    case ImageFormat::kHeif:
      if (!has_heif_metadata_items(encoded)) return std::nullopt;
      throw ImageError(
          "the metadata items of a HEIF file cannot be removed without re-encoding it");
  }
  throw std::logic_error("no picture format");
}

}  // namespace trelvo
