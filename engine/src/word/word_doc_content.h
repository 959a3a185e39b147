// What a reader finds in a Word package: the text, the pictures and the embedded objects, as
// the program that wrote the package read its document. The .doc route compares the package made
// from the input with one made from the copy, so that a round trip that lost content fails
// instead of leaving a copy that looks good.
#ifndef TRELVO_ENGINE_WORD_DOC_CONTENT_H_
#define TRELVO_ENGINE_WORD_DOC_CONTENT_H_

#include <string>
#include <vector>

namespace trelvo {

struct WordContent {
  // The words of the main text, single spaces between them. Field results (page numbers, a table
  // of contents, dates) are left out: they follow the layout, not the content.
  std::string body;
  // The same for each other part (headers, footers, notes, comments), sorted, since part names
  // change in a round trip.
  std::vector<std::string> other_parts;
  int pictures = 0;
  int objects = 0;  // embedded OLE objects and charts
};

// Reads the .docx at `path`; throws when it is not a readable package.
WordContent read_word_content(const std::string& path);

// What the copy lost against the original, in the words of the route's messages ("chữ khác bản
// gốc", "2 ảnh thay vì 3"), or empty when it lost nothing.
std::string content_lost(const WordContent& original, const WordContent& copy);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_WORD_DOC_CONTENT_H_
