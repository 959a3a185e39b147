// ZIP archives through minizip: a reader that lists the entries' header records in
// central-directory order and streams one entry's data at a time, and a writer that takes an
// entry's header record and then its data as it comes. Failures throw ZipError saying which
// entry or file is at fault and why.
#ifndef TRELVO_ENGINE_ZIP_ARCHIVE_H_
#define TRELVO_ENGINE_ZIP_ARCHIVE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"

namespace trelvo {

class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint16_t ZIP_STORED = 0;
inline constexpr std::uint16_t ZIP_DEFLATED = 8;

// An entry's name as a message shows it: in quotes, each control byte (a NUL among them, which
// would end the message wherever it is read as C text) written as \xNN.
std::string quoted_entry_name(std::string_view name);

// One entry's header record. The extra fields are the raw blocks of the local header and of the
// central directory; the reader fills local_extra only once the entry is opened.
struct ZipEntryHeader {
  std::string name;
  std::string comment;
  std::string local_extra;
  std::string central_extra;
  std::uint16_t version_made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = ZIP_DEFLATED;
  std::uint32_t dos_date_time = 0;  // DOS date in the high half, DOS time in the low half
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint16_t internal_attributes = 0;
  std::uint32_t external_attributes = 0;
};

class ZipEntryReader;
class BoundedEntry;
class ZipWriter;

class ZipReader {
 public:
  // Opens the archive and reads its central directory.
  explicit ZipReader(const ReadSource& input);
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  ~ZipReader();

  // The central-directory records, in directory order (local_extra empty).
  const std::vector<ZipEntryHeader>& entries() const;

  // Opens entry `index`; the reader must be gone before another entry is opened. Refuses
  // encrypted entries and methods other than Stored and Deflate.
  ZipEntryReader open(std::size_t index);

  void close();

 private:
  friend class ZipEntryReader;
  friend void copy_stored_entry(ZipReader& from, std::size_t index, ZipWriter& to);
  struct State;
  // Opens an entry that minizip would look for in the wrong place.
  ZipEntryReader open_at_own_offset(std::size_t index, std::uint64_t local_header);
  std::unique_ptr<State> state_;
};

// The data of one open entry. Only one entry of an archive is open at a time.
class ZipEntryReader {
 public:
  ZipEntryReader(ZipEntryReader&& other) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) = delete;
  ~ZipEntryReader();

  // The entry's record, with its local extra field.
  const ZipEntryHeader& header() const { return header_; }

  // Up to `size` (> 0) bytes of uncompressed data. Returns 0 at the end, once the data has been
  // found as long as the header says and its CRC-32 has matched; throws otherwise.
  std::size_t read(char* buffer, std::size_t size);

  // The whole uncompressed data, checked as read() checks it. The memory held grows with the
  // data read: a declared size that the data do not reach costs nothing. The caller bounds the
  // declared size, which the data cannot pass.
  std::string read_all();

 private:
  friend class ZipReader;
  ZipEntryReader(ZipReader::State* archive, ZipEntryHeader header);
  void finish();

  ZipReader::State* archive_;  // null once the entry is closed
  ZipEntryHeader header_;
  std::uint64_t bytes_read_ = 0;
  bool minizip_open_ = false;              // opened through minizip, which closes it
  std::unique_ptr<BoundedEntry> bounded_;  // where minizip's bounds are wrong
};

class ZipWriter {
 public:
  // Creates the archive at `path`, replacing a file there. The writer seeks back to complete each
  // local header, so `path` must be a regular file. Errors name `shown_path`: a temporary
  // archive is gone by the time its error is read, the file it was to become is not.
  explicit ZipWriter(const std::string& path) : ZipWriter(path, path) {}
  ZipWriter(const std::string& path, const std::string& shown_path);
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  // Without close(), the file is left incomplete for the caller to remove.
  ~ZipWriter();

  // Starts an entry under `header`: its name, comment, extra fields (Zip64 blocks dropped, the
  // writer adds its own), DOS date and time, version made by, attributes, the flag bits that do
  // not describe the old data's coding, and its method, Stored or Deflate at zlib's default
  // level. CRC-32 and sizes come from the data written. `data_size` is the uncompressed size to
  // come; it decides whether the entry carries Zip64 sizes.
  void begin_entry(const ZipEntryHeader& header, std::uint64_t data_size);
  void write(std::string_view data);
  void end_entry();

  // Writes a whole entry under `header` (Deflate) whose data `deflated` are already coded: raw
  // Deflate of `uncompressed_size` bytes with CRC-32 `crc32`.
  void write_deflated_entry(const ZipEntryHeader& header, std::string_view deflated,
                            std::uint64_t uncompressed_size, std::uint32_t crc32);

  // Writes the central directory and closes the file.
  void close();

 private:
  friend void copy_stored_entry(ZipReader& from, std::size_t index, ZipWriter& to);
  void open_entry(const ZipEntryHeader& header, std::uint64_t data_size, bool raw);
  struct State;
  std::unique_ptr<State> state_;
};

// Streams the rest of `from` into the entry open in `to`, one chunk in memory at a time.
void copy_entry_data(ZipEntryReader& from, ZipWriter& to);

// Writes entry `index` of `from` into `to` under its header record, as begin_entry takes it, with
// its data as they are stored, not coded anew: read through once first, they must be whole and
// match their CRC-32. Neither archive may have an entry open.
void copy_stored_entry(ZipReader& from, std::size_t index, ZipWriter& to);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_ZIP_ARCHIVE_H_
