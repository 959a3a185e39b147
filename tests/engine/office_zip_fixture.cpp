/*
 * Writes ZIP packages with minizip, reads them back with minizip, and edits header bytes of a
 * package held in memory. A test fills ZipItem records and writes them to a path; the reading side
 * decompresses each entry to the end, so a returned list has passed the length and CRC checks.
 * Byte patches work on a string holding the whole file: the entry is first located through the
 * central directory, then both of its headers are overwritten in place. The rest makes contents
 * for such packages: PNG and JPEG bytes encoded by libvips, and the XML that ties pictures to a
 * Word document by relationship id. Failures are reported as std::runtime_error, and the minizip
 * handle is closed before the exception leaves.
 */
#include "tests/engine/office_zip_fixture.h"

#include <algorithm>
#include <stdexcept>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <vips/vips8>

#include "tests/support/fixtures.h"

namespace trelvo::testing {
namespace {

// Both minizip halves use 0 for success, so one test serves reading and writing. The end-of-list
// code is not 0 either, so the directory walk has to sort it out before calling this.
void check(int rc, const std::string& what) {
  if (rc != 0) throw std::runtime_error("minizip: " + what + " failed with " + std::to_string(rc));
}

// Starts at the highest byte and shifts down: bytes 34 12 with width 2 give 0x12, then 0x12 << 8 |
// 0x34 = 0x1234. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over
// the higher bits. The caller keeps at + width inside the string.
std::uint32_t le(const std::string& bytes, std::uint64_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<unsigned>(i)]);
  }
  return value;
}

// Overwrites without changing the string's length, so offsets located earlier stay valid. Bits of
// the value above the width are dropped.
void put_le(std::string& bytes, std::uint64_t at, int width, std::uint32_t value) {
  for (int i = 0; i < width; ++i) {
    bytes[at + static_cast<unsigned>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
  }
}

// PNG stores lengths and CRCs with the high byte first, the opposite of the ZIP fields above.
void put_be32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// With with_data false each entry is still decompressed in full; only the bytes are not kept, so
// the memory used does not grow with the entry size.
std::vector<ZipItemRead> read_entries(const std::string& path, bool with_data) {
  unzFile zip = unzOpen64(path.c_str());
  if (zip == nullptr) throw std::runtime_error("minizip cannot open " + path);
  std::vector<ZipItemRead> items;
  try {
    unz_global_info64 global{};
    check(unzGetGlobalInfo64(zip, &global), "unzGetGlobalInfo64");
    // An archive without entries begins in the end state, which skips the loop and passes the
    // check after it.
    int rc = global.number_entry == 0 ? UNZ_END_OF_LIST_OF_FILE : unzGoToFirstFile(zip);
    for (; rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
      unz_file_info64 info{};
      // The first call, with null buffers, only fetches the three lengths; the second one fills
      // strings resized to exactly those lengths.
      check(unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0), "info");
      ZipItemRead item;
      item.name.resize(info.size_filename);
      item.central_extra.resize(info.size_file_extra);
      item.comment.resize(info.size_file_comment);
      check(unzGetCurrentFileInfo64(zip, &info, item.name.data(), info.size_filename,
                                    item.central_extra.data(), info.size_file_extra,
                                    item.comment.data(), info.size_file_comment),
            "info");
      item.method = static_cast<std::uint16_t>(info.compression_method);
      item.dos_time = static_cast<std::uint32_t>(info.dosDate);
      item.flags = static_cast<std::uint16_t>(info.flag);
      item.version_made_by = static_cast<std::uint16_t>(info.version);
      item.external_attributes = static_cast<std::uint32_t>(info.external_fa);
      item.crc = static_cast<std::uint32_t>(info.crc);
      item.compressed_size = info.compressed_size;
      item.uncompressed_size = info.uncompressed_size;
      check(unzOpenCurrentFile(zip), "unzOpenCurrentFile " + item.name);
      // A null buffer makes the call return the field's length. It needs the entry to be open, so
      // it cannot move up to the central directory fields.
      item.local_extra.resize(static_cast<std::size_t>(unzGetLocalExtrafield(zip, nullptr, 0)));
      if (!item.local_extra.empty()) {
        unzGetLocalExtrafield(zip, item.local_extra.data(),
                              static_cast<unsigned>(item.local_extra.size()));
      }
      std::string buffer(1 << 18, '\0');
      std::uint64_t length = 0;
      int n;
      // A positive result is a byte count, 0 is the end of the entry and a negative one is an
      // error, so the two checks after the loop tell a damaged stream from a short one.
      while ((n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) >
             0) {
        if (with_data) item.data.append(buffer.data(), static_cast<std::size_t>(n));
        length += static_cast<std::uint64_t>(n);
      }
      if (n < 0) throw std::runtime_error("minizip read error in " + item.name);
      if (length != item.uncompressed_size) throw std::runtime_error("short entry " + item.name);
      // minizip reports a CRC mismatch here, and only once the entry has been read to its end.
      // Stopping the loop early would silently lose that check.
      check(unzCloseCurrentFile(zip), "CRC check of " + item.name);
      items.push_back(std::move(item));
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE) check(rc, "walking the directory");
  } catch (...) {
    // The result of this close is ignored so that the first error is the one the caller sees.
    unzClose(zip);
    throw;
  }
  check(unzClose(zip), "unzClose");
  return items;
}

}  // namespace

// Replaces a file already at the path. Entries are written in the order of the vector, and
// repeated names are not merged.
void write_zip(const std::string& path, const std::vector<ZipItem>& items) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) throw std::runtime_error("minizip cannot create " + path);
  try {
    for (const ZipItem& item : items) {
      zip_fileinfo info{};
      info.dosDate = item.dos_time;
      info.external_fa = item.external_attributes;
      // Must be decided before any data is written, because the local header goes out first. The
      // sum is the uncompressed size: empty data with 5 GiB of zeros needs ZIP64, while 1 GiB does
      // not.
      const bool zip64 = item.data.size() + item.zeros >= 0xFFFF0000u;
      // Negative window bits select raw deflate without a zlib header, as ZIP entries require. The
      // level counts only for deflated items, and an empty comment is passed as null.
      check(zipOpenNewFileInZip4_64(
                zip, item.name.c_str(), &info, item.local_extra.data(),
                static_cast<uInt>(item.local_extra.size()), item.central_extra.data(),
                static_cast<uInt>(item.central_extra.size()),
                item.comment.empty() ? nullptr : item.comment.c_str(), item.method,
                item.method == DEFLATED ? item.level : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                Z_DEFAULT_STRATEGY, nullptr, 0, item.version_made_by, item.flags, zip64 ? 1 : 0),
            "open " + item.name);
      std::size_t at = 0;
      while (at < item.data.size()) {
        // The write call takes an unsigned length, so big data goes in steps of at most 1 GiB: 2.5
        // GiB becomes 1, 1 and 0.5.
        const std::size_t n = std::min<std::size_t>(item.data.size() - at, 1u << 30);
        check(zipWriteInFileInZip(zip, item.data.data() + at, static_cast<unsigned>(n)),
              "write " + item.name);
        at += n;
      }
      // One block of 1 MiB is written again and again, so an entry of several gigabytes costs
      // hardly any memory.
      const std::string zeros(1 << 20, '\0');
      for (std::uint64_t left = item.zeros; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        check(zipWriteInFileInZip(zip, zeros.data(), static_cast<unsigned>(n)),
              "write " + item.name);
        left -= n;
      }
      check(zipCloseFileInZip(zip), "close " + item.name);
    }
  } catch (...) {
    zipClose(zip, nullptr);
    throw;
  }
  // Closing writes the central directory, so the package cannot be read before this succeeds.
  check(zipClose(zip, nullptr), "zipClose");
}

std::vector<ZipItemRead> read_zip(const std::string& path) { return read_entries(path, true); }

std::vector<ZipItemRead> read_zip_headers(const std::string& path) {
  return read_entries(path, false);
}

RawEntry locate_entry(const std::string& zip, const std::string& name) {
  // Searches from the back because the end record closes the file, while the same four bytes could
  // turn up earlier in entry data.
  const std::size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos) throw std::runtime_error("no end of central directory");
  // Takes the 16-bit count and 32-bit directory offset of the classic end record, so the package
  // must be one whose values fit there, without ZIP64.
  const std::uint32_t count = le(zip, eocd + 10, 2);
  std::uint64_t at = le(zip, eocd + 16, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t name_length = le(zip, at + 28, 2);
    // A central record is 46 fixed bytes plus name, extra field and comment. With the 17-byte name
    // word/document.xml and nothing else, the next record starts 63 bytes on.
    const std::uint64_t next = at + 46 + name_length + le(zip, at + 30, 2) + le(zip, at + 32, 2);
    // The stored name is compared with the whole of the wanted one, so a prefix does not match. Of
    // duplicate names the first in the directory wins.
    if (zip.compare(at + 46, name_length, name) == 0) {
      RawEntry entry;
      entry.central_header = at;
      entry.local_header = le(zip, at + 42, 4);
      // The lengths come from the local header, since its extra field may differ from the central
      // one. A header at 0 with a 17-byte name and no extra field puts the data at 47.
      entry.data = entry.local_header + 30 + le(zip, entry.local_header + 26, 2) +
                   le(zip, entry.local_header + 28, 2);
      return entry;
    }
    at = next;
  }
  throw std::runtime_error("no entry " + name);
}

void patch_both_headers(std::string& zip, const std::string& name, HeaderField field,
                        std::uint32_t value) {
  // Throws for an unknown name before a byte has changed.
  const RawEntry entry = locate_entry(zip, name);
  // For kCrc the four bytes go to local + 14 and central + 16. The entry's data is left as it was,
  // so the headers agree with each other but not necessarily with the data.
  int offset = 0;
  int width = 4;
  switch (field) {
    case HeaderField::kFlags:
      offset = 6;
      width = 2;
      break;
    case HeaderField::kMethod:
      offset = 8;
      width = 2;
      break;
    case HeaderField::kCrc:
      offset = 14;
      break;
    case HeaderField::kUncompressedSize:
      offset = 22;
      break;
  }
  // The central record has the same fields two bytes further on (after "version made by").
  put_le(zip, entry.local_header + static_cast<unsigned>(offset), width, value);
  put_le(zip, entry.central_header + static_cast<unsigned>(offset + 2), width, value);
}

std::string png_bytes(int width, int height, int bands, std::size_t total_bytes) {
  const vips::VImage image =
      bands == 4 ? photo_like_rgba(width, height) : photo_like(width, height);
  // The blob is a reference owned here: its bytes are copied into the string before the unref
  // releases them.
  VipsBlob* blob = image.pngsave_buffer(vips::VImage::option()->set("compression", 6));
  std::size_t length = 0;
  const void* data = vips_blob_get(blob, &length);
  std::string png(static_cast<const char*>(data), length);
  vips_area_unref(VIPS_AREA(blob));
  if (total_bytes == 0) return png;

  constexpr std::size_t CHUNK_OVERHEAD = 12;  // length, type, CRC
  constexpr std::size_t IEND_BYTES = 12;
  // The smallest possible padding is an empty chunk of 12 bytes, so a total less than 12 above the
  // encoded size cannot be met. The check also keeps the subtraction below from wrapping.
  if (png.size() + CHUNK_OVERHEAD > total_bytes) throw std::runtime_error("PNG too large to pad");
  // A 1000-byte PNG padded to 1500 gets 488 filler bytes: 1000 + 12 + 488.
  const std::size_t padding = total_bytes - png.size() - CHUNK_OVERHEAD;
  std::string chunk;
  put_be32(chunk, static_cast<std::uint32_t>(padding));
  // The lowercase first letter marks the chunk as ancillary, so decoders that do not know it may
  // skip it.
  chunk += "prVt";
  chunk.append(padding, 'x');
  // A chunk's CRC covers its type and data but not its length, hence the four bytes skipped.
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4),
                         static_cast<uInt>(chunk.size() - 4));
  put_be32(chunk, static_cast<std::uint32_t>(crc));
  // IEND has to stay the last chunk, so the padding goes in just before its 12 bytes.
  png.insert(png.size() - IEND_BYTES, chunk);
  return png;
}

std::string jpeg_bytes(int width, int height, int quality) {
  VipsBlob* blob =
      photo_like(width, height).jpegsave_buffer(vips::VImage::option()->set("Q", quality));
  std::size_t length = 0;
  const void* data = vips_blob_get(blob, &length);
  std::string jpeg(static_cast<const char*>(data), length);
  vips_area_unref(VIPS_AREA(blob));
  return jpeg;
}

ZipItem zip_item(const std::string& name, const std::string& data) {
  ZipItem made;
  made.name = name;
  made.data = data;
  return made;
}

std::vector<std::string> entry_names(const std::vector<ZipItemRead>& items) {
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item.name);
  return names;
}

// An entry that is present but empty gives an empty string, and so does each one from
// read_zip_headers, which keeps no data.
std::string entry_data(const std::vector<ZipItemRead>& items, const std::string& name) {
  for (const auto& item : items) {
    if (item.name == name) return item.data;
  }
  return "(missing)";
}

// Both strings go into the XML as they are, so they must not hold characters that need escaping.
std::string image_relationship(const std::string& id, const std::string& target) {
  return R"(<Relationship Id=")" + id +
         R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target=")" +
         target + R"("/>)";
}

namespace {

// Sizes are in EMU, 914400 to the inch, and stand both in the inline extent and in the shape's own
// transform; change the two together. The id must match a relationship's Id for the picture to be
// found.
std::string inline_picture(const std::string& id, int n) {
  return R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="1828800" cy="914400"/>)"
         R"(<wp:docPr id=")" +
         std::to_string(n) +
         R"(" name="Picture"/><a:graphic><a:graphicData )"
         R"(uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic><pic:nvPicPr>)"
         R"(<pic:cNvPr id=")" +
         std::to_string(n) +
         R"(" name="p"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>)"
         R"(<a:blip r:embed=")" +
         id +
         R"("/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>)"
         R"(<a:off x="0" y="0"/><a:ext cx="1828800" cy="914400"/></a:xfrm><a:prstGeom )"
         R"(prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>)"
         R"(</a:graphic></wp:inline></w:drawing></w:r></w:p>)";
}

}  // namespace

// Pictures are numbered from 1 in the order of the ids. The root declares each prefix the picture
// fragments use, so a new prefix there needs a declaration here.
std::string word_document(const std::vector<std::string>& ids) {
  std::string body;
  for (std::size_t i = 0; i < ids.size(); ++i)
    body += inline_picture(ids[i], static_cast<int>(i) + 1);
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document )"
         R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
         R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
         R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
         R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><w:body>)" +
         body + "</w:body></w:document>";
}

}  // namespace trelvo::testing
