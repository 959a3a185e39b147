#include "engine/office_media.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/file_io.h"
#include "engine/ole_compound.h"
#include "engine/picture.h"
#include "engine/zip_archive.h"

namespace trelvo {
namespace {

// Far beyond any picture worth re-encoding; a media entry claiming more would only exhaust
// memory, since a picture is decoded from a whole copy of its bytes.
constexpr std::uint64_t MAX_MEDIA_ENTRY_BYTES = 512ull * 1024 * 1024;

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
  }
  return true;
}

bool is_jpeg_name(std::string_view name) {
  return ends_with_ignoring_case(name, ".jpg") || ends_with_ignoring_case(name, ".jpeg");
}

// The prefix is compared exactly, the extension in any letter case.
bool is_media_entry(std::string_view name, std::string_view media_prefix) {
  return name.starts_with(media_prefix) &&
         (ends_with_ignoring_case(name, ".png") || is_jpeg_name(name));
}

std::string base_name(const std::string& entry_name) {
  const std::size_t slash = entry_name.rfind('/');
  return slash == std::string::npos ? entry_name : entry_name.substr(slash + 1);
}

std::string picture_line(const std::string& entry_name, std::uint64_t before, std::uint64_t after) {
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.1f", percent_reduced(before, after));
  return "    -> " + base_name(entry_name) + ": reduced " + percent + "%";
}

// The kind comes from the name alone: a PNG inside a .jpg entry goes to the JPEG encoder, which
// refuses it if it has alpha.
std::string recompressed_picture(std::string data, bool jpeg, int quality, int max_size) {
  const std::uint64_t source_bytes = data.size();
  const Picture decoded = Picture::open_memory(data);
  std::string().swap(data);  // the picture holds its own copy
  const Picture fitted = _resize_if_needed(decoded, max_size);
  return jpeg ? encode_jpeg(fitted, quality) : encode_png(fitted, source_bytes, max_size);
}

// Office keeps a package that has a password as an encrypted stream inside an OLE compound file,
// which the ZIP reader would only call "not a ZIP archive".
void refuse_compound_file(const std::string& input_path) {
  if (!is_ole_compound_file(read_file_head(input_path, 8))) return;
  if (ole_directory_lists(input_path, u"EncryptedPackage")) {
    throw std::runtime_error("'" + input_path +
                             "' is password-protected: remove the password in its Office "
                             "program, save it, and try again");
  }
  throw std::runtime_error("'" + input_path +
                           "' is a binary Office document (an OLE compound file), not an Office "
                           "Open XML package: save it in its Office program as .docx, .xlsx or "
                           ".pptx and try again");
}

std::string reason_of(const std::exception& e) {
  const std::string text = e.what();
  return text.empty() ? "the image library gave no reason" : text;
}

}  // namespace

void _compress_office_media(const std::string& input_path, const std::string& output_path,
                            const std::string& media_prefix, int quality, int max_size,
                            const LogCallback& log) {
  refuse_compound_file(input_path);
  ZipReader reader(input_path);
  const std::vector<ZipEntryHeader>& entries = reader.entries();

  std::vector<bool> is_media(entries.size());
  std::size_t media_count = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    is_media[i] = is_media_entry(entries[i].name, media_prefix);
    if (is_media[i]) ++media_count;
  }
  if (media_count > 0 && log) {
    log("   Found " + std::to_string(media_count) + " image(s), optimizing...");
  }

  ZipWriter writer(output_path);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ZipEntryReader entry = reader.open(i);
    const ZipEntryHeader& header = entry.header();
    if (!is_media[i]) {
      writer.begin_entry(header, header.uncompressed_size);
      copy_entry_data(entry, writer);
      writer.end_entry();
      continue;
    }

    if (header.uncompressed_size > MAX_MEDIA_ENTRY_BYTES) {
      throw std::runtime_error("Picture '" + header.name + "' is too large to re-encode: " +
                               std::to_string(header.uncompressed_size) +
                               " bytes uncompressed, over the limit of " +
                               std::to_string(MAX_MEDIA_ENTRY_BYTES) + " bytes");
    }
    std::string data = entry.read_all();
    const std::uint64_t before = data.size();
    std::string after;
    try {
      after = recompressed_picture(std::move(data), is_jpeg_name(header.name), quality, max_size);
    } catch (const std::exception& e) {
      throw ImageError("Picture '" + header.name + "' cannot be re-encoded: " + reason_of(e));
    }
    if (log) log(picture_line(header.name, before, after.size()));
    writer.begin_entry(header, after.size());
    writer.write(after);
    writer.end_entry();
  }
  writer.close();
  reader.close();
}

}  // namespace trelvo
