/*
 * Edits XML as plain text in one forward pass, without building a tree, so bytes outside an edit
 * pass through unchanged. Both public functions copy the text before each '<', use tag_end to cut
 * out the whole tag and opened_name to see whether it opens an element, then let tag_edited rework
 * its attributes. They differ in what a listed element gets: without_xml_fields skips to its close
 * tag, while with_xml_values swaps its text. No state outlives a call; within one, `at` marks how
 * far the input has been consumed.
 */
#include "xml_fields.h"

#include <algorithm>
#include <stdexcept>

namespace trelvo {

namespace {

// Bytes from 0x80 up count as name characters, so a UTF-8 name outside ASCII is not cut in the
// middle.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

// Cuts after the last colon: "dc:creator" gives "creator", and a name without a prefix comes back
// whole.
std::string_view local_name(std::string_view qualified) {
  const std::size_t colon = qualified.rfind(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

bool listed(std::string_view qualified, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), local_name(qualified)) != names.end();
}

// The end of the tag that starts at `open` ('<'), past its '>', quoted values skipped; npos when
// the text ends first.
std::size_t tag_end(std::string_view xml, std::size_t open) {
  // Holds the quote character that opened the current value, so the other kind of quote and any
  // '>' inside it are passed over: `<a b="x>y">` ends at 11, not at 8.
  char quote = '\0';
  for (std::size_t at = open + 1; at < xml.size(); ++at) {
    const char c = xml[at];
    if (quote != '\0') {
      if (c == quote) quote = '\0';
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return at + 1;
    }
  }
  return std::string_view::npos;
}

// The pointer leads into the caller's list, so it must not be kept beyond that list's lifetime.
const XmlValue* value_of(std::string_view qualified, std::initializer_list<XmlValue> values) {
  const std::string_view name = local_name(qualified);
  const auto found =
      std::find_if(values.begin(), values.end(), [&](const XmlValue& v) { return v.name == name; });
  return found == values.end() ? nullptr : found;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The tag without its `removed` attributes, and with the values of its `replaced` ones.
std::string tag_edited(std::string_view tag, std::initializer_list<std::string_view> removed,
                       std::initializer_list<XmlValue> replaced) {
  std::string out;
  std::size_t at = 0;
  while (at < tag.size()) {
    // An attribute starts after white space with a name, then '=' and a quoted value.
    if (at > 0 && is_space(tag[at - 1]) && is_name_char(tag[at])) {
      std::size_t end = at;
      while (end < tag.size() && is_name_char(tag[end])) ++end;
      const std::string_view name = tag.substr(at, end - at);
      std::size_t value = end;
      while (value < tag.size() && tag[value] == ' ') ++value;
      if (value < tag.size() && tag[value] == '=') {
        ++value;
        while (value < tag.size() && tag[value] == ' ') ++value;
        if (value < tag.size() && (tag[value] == '"' || tag[value] == '\'')) {
          const std::size_t close = tag.find(tag[value], value + 1);
          if (close != std::string_view::npos) {
            // The white space before a removed attribute goes with it: `<a b="1" c="2"/>` without
            // b becomes `<a c="2"/>`.
            if (listed(name, removed)) {
              while (!out.empty() && is_space(out.back())) out.pop_back();
            } else if (const XmlValue* new_value = value_of(name, replaced)) {
              // Copies the name, the '=' and the opening quote as written, then closes with the
              // same quote, so the new value must not contain that character.
              out += tag.substr(at, value + 1 - at);
              out += new_value->value;
              out += tag[value];
            } else {
              out += tag.substr(at, close + 1 - at);
            }
            at = close + 1;
            continue;
          }
        }
      }
    }
    // Whatever is not a complete quoted attribute is copied one character at a time.
    out += tag[at++];
  }
  return out;
}

// The name that the tag `tag` opens; empty for a close tag, a comment or an instruction.
std::string_view opened_name(std::string_view tag) {
  std::size_t name_end = 1;
  while (name_end < tag.size() && is_name_char(tag[name_end])) ++name_end;
  return tag.substr(1, name_end - 1);
}

// Whether `xml` at `at` closes the element `name`.
bool closes(std::string_view xml, std::size_t at, std::string_view name) {
  // The match on "</" comes first because it proves that at + 2 is within the text, which the
  // second substr needs in order not to throw.
  if (xml.substr(at, 2) != "</" || xml.substr(at + 2, name.size()) != name) return false;
  const std::size_t after = at + 2 + name.size();
  // The name must end here, so `</dc:creators>` does not close `dc:creator`.
  return after < xml.size() && !is_name_char(xml[after]);
}

}  // namespace

std::string without_xml_fields(std::string_view xml,
                               std::initializer_list<std::string_view> names) {
  std::string out;
  out.reserve(xml.size());
  std::size_t at = 0;
  while (at < xml.size()) {
    const std::size_t open = xml.find('<', at);
    if (open == std::string_view::npos) break;
    out += xml.substr(at, open - at);
    const std::size_t end = tag_end(xml, open);
    if (end == std::string_view::npos) {
      // The text before this unfinished tag is already in `out`; the final append adds the rest
      // unedited.
      at = open;
      break;
    }
    const std::string_view tag = xml.substr(open, end - open);
    const std::string_view name = opened_name(tag);
    if (name.empty() || !listed(name, names)) {
      out += tag_edited(tag, names, {});
      at = end;
      continue;
    }
    // A self-closing element has no close tag to look for, so dropping the tag is enough.
    if (tag.ends_with("/>")) {
      at = end;
      continue;
    }
    // The element and all it holds, up to the first close tag of the same name.
    const std::string close = "</" + std::string(name);
    // Until a close tag is found `at` stays npos, which is what the check after the loop turns
    // into the exception.
    std::size_t search = end;
    at = std::string_view::npos;
    while (search < xml.size()) {
      const std::size_t found = xml.find(close, search);
      if (found == std::string_view::npos) break;
      if (closes(xml, found, name)) {
        const std::size_t close_end = xml.find('>', found);
        at = close_end == std::string_view::npos ? xml.size() : close_end + 1;
        break;
      }
      search = found + close.size();
    }
    if (at == std::string_view::npos) {
      throw std::runtime_error("its <" + std::string(name) + "> element is never closed");
    }
  }
  out += xml.substr(std::min(at, xml.size()));
  return out;
}

std::string with_xml_values(std::string_view xml, std::initializer_list<XmlValue> values) {
  std::string out;
  out.reserve(xml.size());
  std::size_t at = 0;
  while (at < xml.size()) {
    const std::size_t open = xml.find('<', at);
    const std::size_t end = open == std::string_view::npos ? open : tag_end(xml, open);
    if (end == std::string_view::npos) break;
    out += xml.substr(at, open - at);
    const std::string_view tag = xml.substr(open, end - open);
    const std::string_view name = opened_name(tag);
    // Close tags, comments and instructions hold no attributes.
    out += name.empty() ? std::string(tag) : tag_edited(tag, {}, values);
    at = end;
    const XmlValue* value = name.empty() || tag.ends_with("/>") ? nullptr : value_of(name, values);
    if (value == nullptr) continue;
    // An element of text alone takes the value as its text.
    const std::size_t next = xml.find('<', end);
    // The next '<' being this element's own close tag proves there are no children; an empty
    // `<a></a>` passes too and gains the value. Otherwise the contents stay, and child tags are
    // handled on later turns.
    if (next != std::string_view::npos && closes(xml, next, name)) {
      out += value->value;
      // Jumps over the old text but not the close tag, which the next turn copies.
      at = next;
    }
  }
  out += xml.substr(std::min(at, xml.size()));
  return out;
}

}  // namespace trelvo
