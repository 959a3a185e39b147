// Which Word program wrote a file named .doc, as its header says: what both the choice of
// LibreOffice's import filter and the route's log depend on.
#ifndef TRELVO_ENGINE_WORD_DOC_FORMAT_H_
#define TRELVO_ENGINE_WORD_DOC_FORMAT_H_

#include <string>

namespace trelvo {

enum class WordDocFormat {
  kEmpty,
  kNotWord,    // neither a Word file nor an Office Open XML package
  kWord1Or2,   // Word for Windows 1.x and 2.0: a file of its own, no compound file
  kWord6Or95,  // Word 6.0 and Word 95: a compound file without a table stream
  // Word 97 to 2003 and every later Word saving in that format; also a compound file whose
  // header cannot be read, which LibreOffice opens if anything can.
  kWord97,
  kOfficeOpenXml,  // a ZIP package, as a .docx given the wrong name is, or one with a password
};

struct WordDocHeader {
  WordDocFormat format = WordDocFormat::kNotWord;
  // The header says the document's text is encrypted under a password.
  bool encrypted = false;
};

// Reads the header of the file at `path`; throws only when the file cannot be opened.
WordDocHeader read_word_doc_header(const std::string& path);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_WORD_DOC_FORMAT_H_
