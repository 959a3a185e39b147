/*
 * Decides whether two Word packages hold the same content. read_word_content picks the parts that
 * carry text out of the zip and passes each to read_part, which scans the tags once from front to
 * back, without an XML parser, collecting words and counting pictures and embedded objects.
 * Spacing is evened out and field results are left out, so that a changed line break or a
 * recomputed page number is not taken for a loss. content_lost then compares two such results, and
 * an empty string from it means that they match.
 */
#include "word/word_doc_content.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "office/zip_archive.h"

namespace trelvo {
namespace {

// Word's parts are a few MiB at most; a larger one is not read as text.
constexpr std::uint64_t MAX_PART_BYTES = 256ull * 1024 * 1024;

// `code` must be at most 0x10FFFF, which the caller sees to. U+1EA3 takes the three-byte branch
// and gives E1 BA A3.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// XML character data with its five named entities and numeric references replaced.
void append_decoded(std::string& out, std::string_view data) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '&') {
      out += data[i];
      continue;
    }
    // An ampersand with no semicolon after it starts no entity, so the rest is kept as it stands.
    const std::size_t end = data.find(';', i);
    if (end == std::string_view::npos) {
      out += data.substr(i);
      return;
    }
    const std::string_view name = data.substr(i + 1, end - i - 1);
    if (name == "amp") {
      out += '&';
    } else if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "quot") {
      out += '"';
    } else if (name == "apos") {
      out += '\'';
    } else if (name.starts_with('#')) {
      const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
      std::uint32_t code = 0;
      for (const char c : name.substr(hex ? 2 : 1)) {
        const int digit = (c >= '0' && c <= '9')   ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : 99;
        // 99 marks a character that is no digit and ends the number. Testing `code` before
        // multiplying keeps it within 32 bits; the clamp below then turns &#x110000; into
        // U+10FFFF.
        if (digit >= (hex ? 16 : 10) || code > 0x10FFFF) break;
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
      }
      append_utf8(out, std::min<std::uint32_t>(code, 0x10FFFF));
    } else {
      out += data.substr(i, end - i + 1);
    }
    // The loop's own increment then steps past the semicolon.
    i = end;
  }
}

// Joins the words with single spaces, so "a \t\n b " becomes "a b". The casts to unsigned char
// matter: where char is signed, UTF-8 bytes from 0x80 up would be negative and count as spaces.
std::string words_of(std::string_view text) {
  std::string joined;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    const std::size_t start = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) > ' ') ++i;
    if (i > start) {
      if (!joined.empty()) joined += ' ';
      joined.append(text.substr(start, i - start));
    }
  }
  return joined;
}

// Finds double-quoted values only; a missing attribute or closing quote gives an empty string.
std::string attribute(std::string_view tag, std::string_view name) {
  const std::size_t at = tag.find(std::string(name) + "=\"");
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + name.size() + 2;
  const std::size_t end = tag.find('"', start);
  return std::string(tag.substr(start, end == std::string_view::npos ? 0 : end - start));
}

struct PartContent {
  std::string text;
  int pictures = 0;
  int objects = 0;
};

PartContent read_part(std::string_view xml) {
  PartContent part;
  std::string text;
  // One entry for each field being read, true once its result has begun.
  std::vector<bool> fields;
  int simple_fields = 0;
  // A result that has begun in any enclosing field hides the text. After begin, separate and a
  // nested begin, `fields` is {true, false} and text is still skipped; it counts again once the
  // outer field ends.
  const auto in_result = [&] {
    return simple_fields > 0 || std::find(fields.begin(), fields.end(), true) != fields.end();
  };
  std::size_t at = 0;
  while ((at = xml.find('<', at)) != std::string_view::npos) {
    const std::size_t close = xml.find('>', at);
    if (close == std::string_view::npos) break;
    const std::string_view tag = xml.substr(at, close - at + 1);
    std::size_t name_end = 1;
    while (name_end < tag.size() && tag[name_end] != ' ' && tag[name_end] != '/' &&
           tag[name_end] != '>') {
      ++name_end;
    }
    // A closing tag keeps its slash, so "</w:p>" gives "/w:p", while "<w:tab/>" gives "w:tab".
    const std::string_view name =
        tag[1] == '/' ? tag.substr(1, tag.find_first_of(" >", 1) - 1) : tag.substr(1, name_end - 1);
    const bool self_closing = tag.ends_with("/>");
    at = close + 1;

    // A self-closing w:t has no end tag, and searching for one would swallow everything up to the
    // end of a later run.
    if (name == "w:t" && !self_closing) {
      const std::size_t end = xml.find("</w:t>", at);
      if (end == std::string_view::npos) break;
      if (!in_result()) append_decoded(text, xml.substr(at, end - at));
      at = end + 6;
    } else if (name == "w:tab" || name == "w:br" || name == "w:cr" || name == "/w:p") {
      // Keeps the words on either side from running together; words_of collapses any surplus
      // spaces.
      text += ' ';
    } else if (name == "w:fldChar") {
      const std::string type = attribute(tag, "w:fldCharType");
      if (type == "begin") {
        fields.push_back(false);
      } else if (type == "separate" && !fields.empty()) {
        fields.back() = true;
      } else if (type == "end" && !fields.empty()) {
        fields.pop_back();
      }
    } else if (name == "w:fldSimple" && !self_closing) {
      // This element wraps nothing but a field's result, so all text up to its end tag is skipped.
      ++simple_fields;
    } else if (name == "/w:fldSimple" && simple_fields > 0) {
      --simple_fields;
    } else if (name == "pic:pic" || name == "v:imagedata") {
      ++part.pictures;
    } else if (name == "o:OLEObject" || name == "c:chart") {
      ++part.objects;
    }
  }
  part.text = words_of(text);
  return part;
}

bool is_story_part(std::string_view name) {
  if (!name.starts_with("word/") || !name.ends_with(".xml")) return false;
  for (const std::string_view story : {"word/document", "word/header", "word/footer",
                                       "word/footnotes", "word/endnotes", "word/comments"}) {
    if (name.starts_with(story)) return true;
  }
  return false;
}

}  // namespace

WordContent read_word_content(const std::string& path) {
  ZipReader reader(path);
  WordContent content;
  const std::vector<ZipEntryHeader> entries = reader.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    if (!is_story_part(name)) continue;
    // The size the zip entry states is checked before the part is unpacked into memory.
    if (entries[i].uncompressed_size > MAX_PART_BYTES) {
      throw ZipError("'" + name + "' in '" + path + "' is too large to read");
    }
    const PartContent part = read_part(reader.open(i).read_all());
    content.pictures += part.pictures;
    content.objects += part.objects;
    if (name == "word/document.xml") {
      content.body = part.text;
    } else if (!part.text.empty()) {
      content.other_parts.push_back(part.text);
    }
  }
  // Sorted because the same headers and notes may be stored under other names or in another order
  // in the second package.
  std::sort(content.other_parts.begin(), content.other_parts.end());
  return content;
}

std::string content_lost(const WordContent& original, const WordContent& copy) {
  std::string lost;
  const auto add = [&lost](const std::string& what) { lost += (lost.empty() ? "" : ", ") + what; };
  // Any difference counts, added text included. With 2 pictures in the copy and 3 in the original,
  // the next check adds "2 ảnh thay vì 3".
  if (copy.body != original.body || copy.other_parts != original.other_parts) {
    add("chữ khác bản gốc");
  }
  if (copy.pictures != original.pictures) {
    add(std::to_string(copy.pictures) + " ảnh thay vì " + std::to_string(original.pictures));
  }
  if (copy.objects != original.objects) {
    add(std::to_string(copy.objects) + " đối tượng nhúng thay vì " +
        std::to_string(original.objects));
  }
  return lost;
}

}  // namespace trelvo
