#include "office/zip_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include "bytes.h"
#include "office/bounded_entry.h"
#include "platform/file_io.h"

namespace trelvo {
namespace {

constexpr std::size_t COPY_CHUNK_BYTES = 256 * 1024;
// minizip counts single calls in int and unsigned.
constexpr std::size_t MAX_CALL_BYTES = 1u << 30;
// How far read_all() fills at a time.
constexpr std::size_t READ_PIECE = 4u << 20;
// Deflate's densest code, a 258-byte match in two bits, with a block's header besides.
constexpr std::uint64_t MAX_DEFLATE_RATIO = 1032;

constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;
constexpr std::uint32_t ZIP32_LIMIT = 0xFFFFFFFFu;
constexpr std::size_t EXTRA_FIELD_LIMIT = 0xFFFF;
// What minizip adds to a Zip64 entry: 20 bytes in the local header, up to 28 in the directory.
constexpr std::size_t ZIP64_LOCAL_EXTRA_BYTES = 20;
constexpr std::size_t ZIP64_CENTRAL_EXTRA_BYTES = 28;

constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr std::uint16_t FLAG_STRONG_ENCRYPTION = 0x0040;
// Bits that describe how the old data was coded (encryption, deflate options, data descriptor,
// enhanced deflate, patch data, masked directory); none of them is true of rewritten data.
constexpr std::uint16_t FLAGS_OF_OLD_CODING = 0x007F | 0x2000;
// The deflate options among them, still true of data copied as they were coded.
constexpr std::uint16_t FLAGS_OF_DEFLATE_OPTIONS = 0x0006;

// The FILE behind a minizip handle. It is opened by us, so that opening goes through open_file
// (wide-character paths on Windows, the system's message on failure); minizip's close callback
// closes it, and whatever minizip never took is closed by the owner.
struct FileStream {
  UniqueFile file;
  int error = 0;  // errno of the first failed call
};

FileStream& stream_of(voidpf opaque) { return *static_cast<FileStream*>(opaque); }

void note_error(FileStream& stream) {
  if (stream.error == 0) stream.error = errno != 0 ? errno : EIO;
}

voidpf ZCALLBACK stream_open(voidpf opaque, const void*, int) {
  return stream_of(opaque).file.get();
}

uLong ZCALLBACK stream_read(voidpf opaque, voidpf file, void* buffer, uLong size) {
  const std::size_t n = std::fread(buffer, 1, size, static_cast<std::FILE*>(file));
  if (n < size && std::ferror(static_cast<std::FILE*>(file))) note_error(stream_of(opaque));
  return static_cast<uLong>(n);
}

uLong ZCALLBACK stream_write(voidpf opaque, voidpf file, const void* buffer, uLong size) {
  const std::size_t n = std::fwrite(buffer, 1, size, static_cast<std::FILE*>(file));
  if (n < size) note_error(stream_of(opaque));
  return static_cast<uLong>(n);
}

ZPOS64_T ZCALLBACK stream_tell(voidpf opaque, voidpf file) {
  const std::int64_t pos = file_tell(static_cast<std::FILE*>(file));
  if (pos < 0) {
    note_error(stream_of(opaque));
    return static_cast<ZPOS64_T>(-1);
  }
  return static_cast<ZPOS64_T>(pos);
}

long ZCALLBACK stream_seek(voidpf opaque, voidpf file, ZPOS64_T offset, int origin) {
  int whence = SEEK_SET;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) whence = SEEK_CUR;
  if (origin == ZLIB_FILEFUNC_SEEK_END) whence = SEEK_END;
  if (file_seek(static_cast<std::FILE*>(file), static_cast<std::int64_t>(offset), whence) != 0) {
    note_error(stream_of(opaque));
    return -1;
  }
  return 0;
}

int ZCALLBACK stream_close(voidpf opaque, voidpf) {
  FileStream& stream = stream_of(opaque);
  if (std::fclose(stream.file.release()) != 0) {
    note_error(stream);
    return -1;
  }
  return 0;
}

int ZCALLBACK stream_error(voidpf, voidpf file) {
  return std::ferror(static_cast<std::FILE*>(file));
}

zlib_filefunc64_def file_functions(FileStream* stream) {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = stream_open;
  functions.zread_file = stream_read;
  functions.zwrite_file = stream_write;
  functions.ztell64_file = stream_tell;
  functions.zseek64_file = stream_seek;
  functions.zclose_file = stream_close;
  functions.zerror_file = stream_error;
  functions.opaque = stream;
  return functions;
}

std::string in_quotes(const std::string& text) { return "'" + text + "'"; }

[[noreturn]] void throw_damaged(const ZipEntryHeader& header, const std::string& why) {
  throw ZipError("Entry " + quoted_entry_name(header.name) + " is damaged: " + why);
}

std::string read_error_text(int code, const FileStream& stream) {
  switch (code) {
    case UNZ_ERRNO:
      if (stream.error != 0) return std::generic_category().message(stream.error);
      return "its data runs past the end of the file";
    case Z_DATA_ERROR:
      return "invalid compressed data";
    case Z_BUF_ERROR:
      return "its compressed data ends early";
    case Z_MEM_ERROR:
      return "out of memory while decompressing";
    case UNZ_CRCERROR:
      return "CRC-32 mismatch";
    default:
      return "read error " + std::to_string(code);
  }
}

// The extra field without its Zip64 blocks, which minizip writes afresh where the entry needs
// them. A malformed tail (a block that runs past the end) is kept as it is.
std::string without_zip64_blocks(const std::string& extra) {
  std::string kept;
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::size_t block = 4 + std::size_t{le16(extra, at + 2)};
    if (at + block > extra.size()) break;
    if (le16(extra, at) != ZIP64_EXTRA_ID) kept.append(extra, at, block);
    at += block;
  }
  kept.append(extra, at, std::string::npos);
  return kept;
}

// Where the extra field's Zip64 block starts, or npos.
std::size_t find_zip64_block(const std::string& extra) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::size_t block = 4 + std::size_t{le16(extra, at + 2)};
    if (at + block > extra.size()) break;
    if (le16(extra, at) == ZIP64_EXTRA_ID) return at;
    at += block;
  }
  return std::string::npos;
}

// minizip 1.1 compares the 32-bit placeholder 0xFFFFFFFF with (unsigned long)-1, which on
// systems with a 64-bit long never matches, so it reports the placeholders instead of the Zip64
// sizes and offset, and would read the entry up to the wrong size or from the wrong place. The
// Zip64 record is read here instead: its sizes go into the header, and the entry is read within
// them, from the offset it gives where it gives one.
struct OwnBounds {
  bool sizes = false;                         // minizip's sizes are placeholders
  std::optional<std::uint64_t> local_header;  // minizip's offset is one
};

OwnBounds take_zip64_record(ZipEntryHeader& header) {
  OwnBounds own;
  const bool uncompressed_placeholder = header.uncompressed_size == ZIP32_LIMIT;
  const bool compressed_placeholder = header.compressed_size == ZIP32_LIMIT;
  const std::size_t block = find_zip64_block(header.central_extra);
  if (block == std::string::npos) return own;
  const std::size_t end = block + 4 + le16(header.central_extra, block + 2);
  std::size_t at = block + 4;
  const auto next = [&]() -> std::optional<std::uint64_t> {
    if (at + 8 > end) return std::nullopt;
    const std::uint64_t value = std::uint64_t{le32(header.central_extra, at)} |
                                std::uint64_t{le32(header.central_extra, at + 4)} << 32;
    at += 8;
    return value;
  };
  for (std::uint64_t* size : {uncompressed_placeholder ? &header.uncompressed_size : nullptr,
                              compressed_placeholder ? &header.compressed_size : nullptr}) {
    if (size == nullptr) continue;
    const std::optional<std::uint64_t> value = next();
    if (!value) return own;
    own.sizes |= *value != *size;
    *size = *value;
  }
  // A value past the sizes the directory record left out is the offset of the local header.
  own.local_header = next();
  return own;
}

// Whether the entry's sizes may reach 4 GiB. Deflate can grow incompressible data a little
// (zlib's compressBound for the default window and memory level).
bool needs_zip64(std::uint64_t data_size, std::uint16_t method) {
  std::uint64_t largest = data_size;
  if (method == ZIP_DEFLATED) {
    largest += (data_size >> 12) + (data_size >> 14) + (data_size >> 25) + 64;
  }
  return largest >= ZIP32_LIMIT;
}

void append_le(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

[[noreturn]] void throw_file_error(const std::string& path) {
  throw ZipError("Cannot write " + in_quotes(path) + ": " +
                 std::generic_category().message(errno != 0 ? errno : EIO));
}

// minizip 1.1 writes an entry count of 0xFFFF ("see the Zip64 end record") but leaves that
// record out unless the directory also starts past 4 GiB, so readers that go by the count stop
// short or fail. This puts the Zip64 end record and its locator in front of the plain end
// record, which the writer left as the file's last 22 bytes (no archive comment).
void add_zip64_entry_count(const std::string& path, const std::string& shown_path,
                           std::uint64_t entries) {
  constexpr std::size_t END_RECORD_BYTES = 22;
  constexpr std::size_t LOCATOR_BYTES = 20;
  UniqueFile file = open_file(path, "r+b");
  if (file_seek(file.get(), -static_cast<std::int64_t>(END_RECORD_BYTES + LOCATOR_BYTES),
                SEEK_END) != 0) {
    throw_file_error(shown_path);
  }
  std::string tail(END_RECORD_BYTES + LOCATOR_BYTES, '\0');
  if (std::fread(tail.data(), 1, tail.size(), file.get()) != tail.size())
    throw_file_error(shown_path);
  if (le32(tail, 0) == 0x07064b50) return;  // the locator is there already
  const std::string end_record = tail.substr(LOCATOR_BYTES);
  if (le32(end_record, 0) != 0x06054b50) {
    throw ZipError("Cannot complete " + in_quotes(shown_path) +
                   ": its end record is not where expected");
  }
  const std::uint64_t directory_size = le32(end_record, 12);
  const std::uint64_t directory_offset = le32(end_record, 16);
  const std::uint64_t record_offset = directory_offset + directory_size;

  std::string records;
  append_le(records, 0x06064b50, 4);
  append_le(records, 44, 8);  // size of the rest of the record
  append_le(records, 45, 2);  // made by: ZIP 4.5
  append_le(records, 45, 2);  // needed: ZIP 4.5
  append_le(records, 0, 4);   // this disk
  append_le(records, 0, 4);   // the directory's disk
  append_le(records, entries, 8);
  append_le(records, entries, 8);
  append_le(records, directory_size, 8);
  append_le(records, directory_offset, 8);
  append_le(records, 0x07064b50, 4);
  append_le(records, 0, 4);  // the Zip64 end record's disk
  append_le(records, record_offset, 8);
  append_le(records, 1, 4);  // disks in all
  records += end_record;

  if (file_seek(file.get(), static_cast<std::int64_t>(record_offset), SEEK_SET) != 0 ||
      std::fwrite(records.data(), 1, records.size(), file.get()) != records.size() ||
      std::fclose(file.release()) != 0) {
    throw_file_error(shown_path);
  }
}

tm_zip dos_to_tm(std::uint32_t dos) {
  // The decoding of minizip's reader, which its writer turns back into the same DOS value, 0
  // included.
  const std::uint32_t date = dos >> 16;
  const std::uint32_t time = dos & 0xFFFF;
  tm_zip tm{};
  tm.tm_mday = date & 0x1F;
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_year = (date >> 9) + 1980;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 0x3F;
  tm.tm_sec = 2 * (time & 0x1F);
  return tm;
}

}  // namespace

std::string quoted_entry_name(std::string_view name) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out = "'";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += DIGITS[byte >> 4];
      out += DIGITS[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Reads the archive's file from `at` on, past minizip, which seeks again before each read of its
// own. minizip's raw reads would fill a whole buffer at a time, which fails near the end of the
// file when the bound it holds is wrong.
BoundedEntry::ReadRaw file_reader(FileStream* stream, std::int64_t at) {
  return [stream, at](char* into, unsigned size) mutable {
    std::FILE* file = stream->file.get();
    if (file_seek(file, at, SEEK_SET) != 0) {
      note_error(*stream);
      return -1;
    }
    const std::size_t got = std::fread(into, 1, size, file);
    if (got < size && std::ferror(file)) {
      note_error(*stream);
      return -1;
    }
    at += static_cast<std::int64_t>(got);
    return static_cast<int>(got);
  };
}

struct ZipReader::State {
  std::string path;
  FileStream stream;
  unzFile handle = nullptr;
  std::vector<ZipEntryHeader> entries;
  std::vector<unz64_file_pos> positions;
  std::vector<OwnBounds> own_bounds;
  bool entry_open = false;

  ~State() {
    if (handle != nullptr) unzClose(handle);
  }
};

ZipReader::ZipReader(const ReadSource& input) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = input.name();
  const std::string& path = s.path;
  s.stream.file = input.open();
  zlib_filefunc64_def functions = file_functions(&s.stream);
  s.handle = unzOpen2_64(path.c_str(), &functions);
  if (s.handle == nullptr) {
    if (s.stream.error != 0) {
      throw ZipError("Cannot read " + in_quotes(path) + ": " +
                     std::generic_category().message(s.stream.error));
    }
    throw ZipError(in_quotes(path) + " is not a ZIP archive, or its central directory is damaged");
  }

  unz_global_info64 global{};
  if (unzGetGlobalInfo64(s.handle, &global) != UNZ_OK) {
    throw ZipError("Cannot read the central directory of " + in_quotes(path));
  }
  if (global.number_entry == 0) return;

  int rc = unzGoToFirstFile(s.handle);
  for (; rc == UNZ_OK; rc = unzGoToNextFile(s.handle)) {
    unz_file_info64 info{};
    rc = unzGetCurrentFileInfo64(s.handle, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (rc != UNZ_OK) break;
    ZipEntryHeader header;
    header.name.resize(info.size_filename);
    header.central_extra.resize(info.size_file_extra);
    header.comment.resize(info.size_file_comment);
    rc = unzGetCurrentFileInfo64(s.handle, &info, header.name.data(), info.size_filename,
                                 header.central_extra.data(), info.size_file_extra,
                                 header.comment.data(), info.size_file_comment);
    if (rc != UNZ_OK) break;
    header.version_made_by = static_cast<std::uint16_t>(info.version);
    header.flags = static_cast<std::uint16_t>(info.flag);
    header.method = static_cast<std::uint16_t>(info.compression_method);
    header.dos_date_time = static_cast<std::uint32_t>(info.dosDate);
    header.crc32 = static_cast<std::uint32_t>(info.crc);
    header.compressed_size = info.compressed_size;
    header.uncompressed_size = info.uncompressed_size;
    header.internal_attributes = static_cast<std::uint16_t>(info.internal_fa);
    header.external_attributes = static_cast<std::uint32_t>(info.external_fa);
    const OwnBounds own = take_zip64_record(header);

    unz64_file_pos position{};
    rc = unzGetFilePos64(s.handle, &position);
    if (rc != UNZ_OK) break;
    s.entries.push_back(std::move(header));
    s.positions.push_back(position);
    s.own_bounds.push_back(own);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) {
    throw ZipError("The central directory of " + in_quotes(path) + " is damaged after " +
                   std::to_string(s.entries.size()) + " entries");
  }
}

ZipReader::~ZipReader() = default;

const std::vector<ZipEntryHeader>& ZipReader::entries() const { return state_->entries; }

ZipEntryReader ZipReader::open(std::size_t index) {
  State& s = *state_;
  if (s.handle == nullptr || s.entry_open || index >= s.entries.size()) {
    throw std::logic_error("ZipReader::open called out of turn");
  }
  ZipEntryHeader header = s.entries[index];
  if ((header.flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION)) != 0) {
    throw ZipError("Entry " + quoted_entry_name(header.name) + " is encrypted");
  }
  if (header.method != ZIP_STORED && header.method != ZIP_DEFLATED) {
    throw ZipError("Entry " + quoted_entry_name(header.name) + " uses compression method " +
                   std::to_string(header.method) + ", which cannot be read");
  }
  if (unzGoToFilePos64(s.handle, &s.positions[index]) != UNZ_OK) {
    throw_damaged(header, "its directory record cannot be read");
  }
  const OwnBounds& own = s.own_bounds[index];
  if (own.local_header) return open_at_own_offset(index, *own.local_header);
  const int rc =
      own.sizes ? unzOpenCurrentFile2(s.handle, nullptr, nullptr, 1) : unzOpenCurrentFile(s.handle);
  if (rc != UNZ_OK) {
    if (rc == UNZ_ERRNO || s.stream.error != 0)
      throw_damaged(header, read_error_text(UNZ_ERRNO, s.stream));
    throw_damaged(header, "its local header does not match the central directory");
  }
  s.entry_open = true;
  ZipEntryReader entry(&s, std::move(header));
  entry.minizip_open_ = true;
  if (own.sizes) {
    entry.bounded_ = std::make_unique<BoundedEntry>(
        entry.header_.method, entry.header_.compressed_size,
        file_reader(&s.stream, static_cast<std::int64_t>(unzGetCurrentFileZStreamPos64(s.handle))));
  }

  const int local_size = unzGetLocalExtrafield(s.handle, nullptr, 0);
  if (local_size > 0) {
    entry.header_.local_extra.resize(static_cast<std::size_t>(local_size));
    const int got = unzGetLocalExtrafield(s.handle, entry.header_.local_extra.data(),
                                          static_cast<unsigned>(local_size));
    if (got != local_size) throw_damaged(entry.header_, "its local extra field cannot be read");
  }
  return entry;
}

ZipEntryReader ZipReader::open_at_own_offset(std::size_t index, std::uint64_t local_header) {
  State& s = *state_;
  ZipEntryHeader header = s.entries[index];
  constexpr std::size_t LOCAL_HEADER_BYTES = 30;
  std::string fixed(LOCAL_HEADER_BYTES, '\0');
  const BoundedEntry::ReadRaw read_header =
      file_reader(&s.stream, static_cast<std::int64_t>(local_header));
  if (read_header(fixed.data(), LOCAL_HEADER_BYTES) != static_cast<int>(LOCAL_HEADER_BYTES) ||
      le32(fixed, 0) != 0x04034B50) {
    if (s.stream.error != 0) throw_damaged(header, read_error_text(UNZ_ERRNO, s.stream));
    throw_damaged(header, "its local header is not where its Zip64 record says");
  }
  const std::size_t name = le16(fixed, 26);
  const std::size_t extra = le16(fixed, 28);
  std::string rest(name + extra, '\0');
  if (read_header(rest.data(), static_cast<unsigned>(rest.size())) !=
      static_cast<int>(rest.size())) {
    throw_damaged(header, "its local header ends early");
  }
  header.local_extra = rest.substr(name);
  s.entry_open = true;
  ZipEntryReader entry(&s, std::move(header));
  entry.bounded_ = std::make_unique<BoundedEntry>(
      entry.header_.method, entry.header_.compressed_size,
      file_reader(&s.stream,
                  static_cast<std::int64_t>(local_header + LOCAL_HEADER_BYTES + name + extra)));
  return entry;
}

void ZipReader::close() {
  State& s = *state_;
  if (s.handle == nullptr) return;
  const int rc = unzClose(std::exchange(s.handle, nullptr));
  if (rc != UNZ_OK || s.stream.error != 0) {
    throw ZipError("Cannot close " + in_quotes(s.path) + ": " + read_error_text(rc, s.stream));
  }
}

ZipEntryReader::ZipEntryReader(ZipReader::State* archive, ZipEntryHeader header)
    : archive_(archive), header_(std::move(header)) {}

ZipEntryReader::ZipEntryReader(ZipEntryReader&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)),
      header_(std::move(other.header_)),
      bytes_read_(other.bytes_read_),
      minizip_open_(other.minizip_open_),
      bounded_(std::move(other.bounded_)) {}

ZipEntryReader::~ZipEntryReader() {
  if (archive_ == nullptr) return;
  if (minizip_open_) unzCloseCurrentFile(archive_->handle);
  archive_->entry_open = false;
}

std::size_t ZipEntryReader::read(char* buffer, std::size_t size) {
  if (archive_ == nullptr) return 0;
  int n = 0;
  if (bounded_) {
    try {
      n = static_cast<int>(bounded_->read(buffer, std::min(size, MAX_CALL_BYTES)));
    } catch (const std::runtime_error& e) {
      throw_damaged(header_, archive_->stream.error != 0
                                 ? read_error_text(UNZ_ERRNO, archive_->stream)
                                 : e.what());
    }
  } else {
    n = unzReadCurrentFile(archive_->handle, buffer,
                           static_cast<unsigned>(std::min(size, MAX_CALL_BYTES)));
  }
  if (n < 0) throw_damaged(header_, read_error_text(n, archive_->stream));
  if (n == 0) {
    finish();
    return 0;
  }
  bytes_read_ += static_cast<std::uint64_t>(n);
  return static_cast<std::size_t>(n);
}

std::string ZipEntryReader::read_all() {
  // minizip reads no more than the compressed size says, and inflates no more than the
  // uncompressed size says: that bounds what is reserved. Reserved memory is taken only as the
  // data arrive, so a size that lies costs only the data that are there.
  const std::uint64_t coded = header_.method == ZIP_STORED
                                  ? header_.compressed_size
                                  : header_.compressed_size * MAX_DEFLATE_RATIO + MAX_DEFLATE_RATIO;
  const std::uint64_t most = std::min(header_.uncompressed_size, coded);
  std::string data;
  data.reserve(static_cast<std::size_t>(most));
  // read() returns 0 only after finish(), which throws when the data ended short.
  while (data.size() < most) {
    const std::size_t filled = data.size();
    data.resize(filled +
                static_cast<std::size_t>(std::min<std::uint64_t>(most - filled, READ_PIECE)));
    const std::size_t got = read(data.data() + filled, data.size() - filled);
    data.resize(filled + got);
    if (got == 0) break;
  }
  finish();
  return data;
}

void ZipEntryReader::finish() {
  if (archive_ == nullptr) return;
  ZipReader::State* archive = std::exchange(archive_, nullptr);
  archive->entry_open = false;
  // minizip checks the CRC-32 only of data read to the declared end, so a short entry is caught
  // here, before the check.
  const int rc = minizip_open_ ? unzCloseCurrentFile(archive->handle) : UNZ_OK;
  if (bytes_read_ != header_.uncompressed_size) {
    throw_damaged(header_, "its data ends after " + std::to_string(bytes_read_) + " of " +
                               std::to_string(header_.uncompressed_size) + " bytes");
  }
  // minizip checks no CRC-32 of data read past it or raw.
  if (bounded_ && bounded_->crc32() != header_.crc32) {
    throw_damaged(header_, read_error_text(UNZ_CRCERROR, archive->stream));
  }
  if (rc != UNZ_OK) throw_damaged(header_, read_error_text(rc, archive->stream));
}

struct ZipWriter::State {
  std::string path;
  std::string shown_path;
  FileStream stream;
  zipFile handle = nullptr;
  std::string entry_name;
  std::uint64_t entries = 0;

  ~State() {
    if (handle != nullptr) zipClose(handle, nullptr);
  }

  [[noreturn]] void fail(const std::string& what, int code) const {
    std::string why = stream.error != 0 ? std::generic_category().message(stream.error)
                                        : "ZIP writer error " + std::to_string(code);
    throw ZipError("Cannot write " + what + " " + in_quotes(shown_path) + ": " + why);
  }
};

ZipWriter::ZipWriter(const std::string& path, const std::string& shown_path)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  s.shown_path = shown_path;
  s.stream.file = open_file(path, "wb");
  zlib_filefunc64_def functions = file_functions(&s.stream);
  s.handle = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
  if (s.handle == nullptr) s.fail("to", ZIP_INTERNALERROR);
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::begin_entry(const ZipEntryHeader& header, std::uint64_t data_size) {
  open_entry(header, data_size, false);
}

void ZipWriter::open_entry(const ZipEntryHeader& header, std::uint64_t data_size, bool raw) {
  State& s = *state_;
  s.entry_name = header.name;
  const std::string entry = "entry " + quoted_entry_name(header.name) + " to";
  if (header.method != ZIP_STORED && header.method != ZIP_DEFLATED) {
    throw ZipError("Cannot write " + entry + " " + in_quotes(s.shown_path) +
                   ": compression method " + std::to_string(header.method) + " is not supported");
  }
  // minizip takes the name and the comment as C strings.
  if (header.name.find('\0') != std::string::npos ||
      header.comment.find('\0') != std::string::npos) {
    throw ZipError("Cannot write " + entry + " " + in_quotes(s.shown_path) +
                   ": its name or comment holds a NUL byte");
  }
  const std::string local_extra = without_zip64_blocks(header.local_extra);
  const std::string central_extra = without_zip64_blocks(header.central_extra);
  const bool zip64 = needs_zip64(data_size, header.method);
  const std::size_t local_room = zip64 ? ZIP64_LOCAL_EXTRA_BYTES : 0;
  if (local_extra.size() + local_room > EXTRA_FIELD_LIMIT ||
      central_extra.size() + ZIP64_CENTRAL_EXTRA_BYTES > EXTRA_FIELD_LIMIT) {
    throw ZipError("Cannot write " + entry + " " + in_quotes(s.shown_path) +
                   ": its extra field leaves no room for Zip64 sizes");
  }

  // minizip appends the Zip64 block of a directory record after the entry's comment instead of
  // before it, which corrupts the record; such an entry fails here rather than being written
  // wrong.
  const std::int64_t offset = file_tell(s.stream.file.get());
  if (!header.comment.empty() && (zip64 || offset < 0 || offset >= std::int64_t{ZIP32_LIMIT})) {
    throw ZipError("Cannot write " + entry + " " + in_quotes(s.shown_path) +
                   ": minizip cannot write an entry comment together with Zip64 fields (an "
                   "entry of 4 GiB or more, or one that starts past 4 GiB)");
  }

  zip_fileinfo info{};
  info.dosDate = header.dos_date_time;
  info.tmz_date = dos_to_tm(header.dos_date_time);
  info.internal_fa = header.internal_attributes;
  info.external_fa = header.external_attributes;
  const int level = header.method == ZIP_DEFLATED ? Z_DEFAULT_COMPRESSION : 0;
  const std::uint16_t dropped =
      raw ? FLAGS_OF_OLD_CODING & ~FLAGS_OF_DEFLATE_OPTIONS : FLAGS_OF_OLD_CODING;
  const int rc = zipOpenNewFileInZip4_64(
      s.handle, header.name.c_str(), &info, local_extra.data(),
      static_cast<uInt>(local_extra.size()), central_extra.data(),
      static_cast<uInt>(central_extra.size()),
      header.comment.empty() ? nullptr : header.comment.c_str(), header.method, level, raw ? 1 : 0,
      -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, header.version_made_by,
      static_cast<uLong>(header.flags & ~dropped), zip64 ? 1 : 0);
  if (rc != ZIP_OK) s.fail(entry, rc);
}

void ZipWriter::write(std::string_view data) {
  State& s = *state_;
  while (!data.empty()) {
    const std::size_t n = std::min(data.size(), MAX_CALL_BYTES);
    const int rc = zipWriteInFileInZip(s.handle, data.data(), static_cast<unsigned>(n));
    if (rc != ZIP_OK) s.fail("entry " + quoted_entry_name(s.entry_name) + " to", rc);
    data.remove_prefix(n);
  }
}

void ZipWriter::end_entry() {
  State& s = *state_;
  const int rc = zipCloseFileInZip(s.handle);
  if (rc != ZIP_OK) s.fail("entry " + quoted_entry_name(s.entry_name) + " to", rc);
  ++s.entries;
}

void ZipWriter::write_deflated_entry(const ZipEntryHeader& header, std::string_view deflated,
                                     std::uint64_t uncompressed_size, std::uint32_t crc32) {
  ZipEntryHeader coded = header;
  coded.method = ZIP_DEFLATED;
  // The option bits told how the old data were coded; these are coded as no level names.
  coded.flags = static_cast<std::uint16_t>(coded.flags & ~FLAGS_OF_DEFLATE_OPTIONS);
  open_entry(coded, uncompressed_size, true);
  write(deflated);
  State& s = *state_;
  const int rc = zipCloseFileInZipRaw64(s.handle, uncompressed_size, crc32);
  if (rc != ZIP_OK) s.fail("entry " + quoted_entry_name(s.entry_name) + " to", rc);
  ++s.entries;
}

void ZipWriter::close() {
  State& s = *state_;
  const int rc = zipClose(std::exchange(s.handle, nullptr), nullptr);
  if (rc != ZIP_OK || s.stream.error != 0) s.fail("the central directory to", rc);
  if (s.entries >= 0xFFFF) add_zip64_entry_count(s.path, s.shown_path, s.entries);
}

void copy_entry_data(ZipEntryReader& from, ZipWriter& to) {
  std::string chunk(COPY_CHUNK_BYTES, '\0');
  while (const std::size_t n = from.read(chunk.data(), chunk.size())) {
    to.write(std::string_view(chunk.data(), n));
  }
}

void copy_stored_entry(ZipReader& from, std::size_t index, ZipWriter& to) {
  std::string chunk(COPY_CHUNK_BYTES, '\0');
  ZipEntryHeader header;
  {
    ZipEntryReader check = from.open(index);
    header = check.header();
    while (check.read(chunk.data(), chunk.size()) != 0) {
    }
  }
  ZipReader::State& r = *from.state_;
  if (unzGoToFilePos64(r.handle, &r.positions[index]) != UNZ_OK ||
      unzOpenCurrentFile2(r.handle, nullptr, nullptr, 1) != UNZ_OK) {
    throw_damaged(header, read_error_text(UNZ_ERRNO, r.stream));
  }
  // Closed on every way out; data read raw have no CRC-32 to check at the close.
  struct OpenRaw {
    ZipReader::State& r;
    ~OpenRaw() { unzCloseCurrentFile(r.handle); }
  } open_raw{r};
  to.open_entry(header, header.uncompressed_size, true);
  std::uint64_t copied = 0;
  while (true) {
    const int n = unzReadCurrentFile(r.handle, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (n < 0) throw_damaged(header, read_error_text(n, r.stream));
    if (n == 0) break;
    copied += static_cast<std::uint64_t>(n);
    to.write(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
  }
  if (copied != header.compressed_size) {
    throw_damaged(header, "its stored data end after " + std::to_string(copied) + " of " +
                              std::to_string(header.compressed_size) + " bytes");
  }
  ZipWriter::State& w = *to.state_;
  const int rc = zipCloseFileInZipRaw64(w.handle, header.uncompressed_size, header.crc32);
  if (rc != ZIP_OK) w.fail("entry " + quoted_entry_name(header.name) + " to", rc);
  ++w.entries;
}

}  // namespace trelvo
