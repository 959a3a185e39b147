#include "word/word_doc_format.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "bytes.h"
#include "office/ole_compound.h"
#include "platform/file_io.h"

namespace trelvo {
namespace {

// The file information block opens the WordDocument stream, and a Word 1 or 2 file itself.
constexpr std::size_t FIB_HEAD_BYTES = 12;
constexpr std::uint16_t WORD1_IDENT = 0xA59B;
constexpr std::uint16_t WORD1_OS2_IDENT = 0xA59C;
constexpr std::uint16_t WORD2_IDENT = 0xA5DB;
constexpr std::uint16_t WORD1_FIB = 0x21;
constexpr std::uint16_t WORD2_FIB = 0x2D;
// Word 6.0 and Word 95 wrote 101 to 105; Word 97 starts at 106.
constexpr std::uint16_t FIRST_WORD6_FIB = 101;
constexpr std::uint16_t FIRST_WORD97_FIB = 106;
constexpr std::uint16_t FLAG_ENCRYPTED = 0x0100;

}  // namespace

WordDocHeader read_word_doc_header(const std::string& path) {
  const std::string head = read_file_head(path, FIB_HEAD_BYTES);
  if (head.empty()) return {WordDocFormat::kEmpty, false};
  if (head.starts_with(ZIP_SIGNATURE)) return {WordDocFormat::kOfficeOpenXml, false};
  if (head.size() < FIB_HEAD_BYTES) return {};
  if (!is_ole_compound_file(head)) {
    const std::uint16_t ident = le16(head, 0);
    const std::uint16_t fib = le16(head, 2);
    const bool word1 = (ident == WORD1_IDENT || ident == WORD1_OS2_IDENT) && fib == WORD1_FIB;
    const bool word2 = ident == WORD2_IDENT && fib == WORD2_FIB;
    return {word1 || word2 ? WordDocFormat::kWord1Or2 : WordDocFormat::kNotWord, false};
  }
  const std::string fib = ole_stream_head(path, u"WordDocument", FIB_HEAD_BYTES);
  if (fib.size() < FIB_HEAD_BYTES) {
    // Where Office keeps a package that has a password.
    if (ole_directory_lists(path, u"EncryptedPackage"))
      return {WordDocFormat::kOfficeOpenXml, true};
    // Damaged, cut short, or another program's compound file: LibreOffice says which it can open.
    return {WordDocFormat::kWord97, false};
  }
  const std::uint16_t version = le16(fib, 2);
  if (version < FIRST_WORD6_FIB) return {WordDocFormat::kWord97, false};
  return {version < FIRST_WORD97_FIB ? WordDocFormat::kWord6Or95 : WordDocFormat::kWord97,
          (le16(fib, 10) & FLAG_ENCRYPTED) != 0};
}

}  // namespace trelvo
