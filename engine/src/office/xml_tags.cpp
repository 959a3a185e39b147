/*
 * Scans XML text for tags in one forward pass, without building a tree or checking that tags nest.
 * for_each_tag jumps from one '<' to the next, skips comments, CDATA sections, processing
 * instructions and declarations, and passes each tag that read_tag parses to the visitor. Broken
 * markup throws XmlError after the earlier tags have been visited, so what a caller has gathered
 * by then is partial.
 */
#include "office/xml_tags.h"

namespace trelvo {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::size_t end_of(std::string_view xml, std::size_t from, std::string_view terminator) {
  const std::size_t at = xml.find(terminator, from);
  if (at == std::string_view::npos) throw XmlError("an XML part ends inside markup");
  return at + terminator.size();
}

// Parses the tag whose '<' is at `at`; returns the position after its '>'.
std::size_t read_tag(std::string_view xml, std::size_t at, XmlTag& tag) {
  std::size_t i = at + 1;
  tag = XmlTag{};
  if (i < xml.size() && xml[i] == '/') {
    tag.closes = true;
    ++i;
  } else {
    tag.opens = true;
  }
  const std::size_t name_start = i;
  while (i < xml.size() && !is_space(xml[i]) && xml[i] != '>' && xml[i] != '/') ++i;
  tag.name = local_name(xml.substr(name_start, i - name_start));
  for (;;) {
    while (i < xml.size() && is_space(xml[i])) ++i;
    if (i >= xml.size()) throw XmlError("an XML part ends inside a tag");
    if (xml[i] == '>') return i + 1;
    if (xml[i] == '/') {
      if (i + 1 >= xml.size() || xml[i + 1] != '>') throw XmlError("a stray '/' inside a tag");
      // A self-closing tag has both opens and closes set, and the visitor gets a single call for
      // it.
      tag.closes = true;
      return i + 2;
    }
    const std::size_t attribute_start = i;
    while (i < xml.size() && xml[i] != '=' && !is_space(xml[i]) && xml[i] != '>') ++i;
    const std::string_view attribute_name = xml.substr(attribute_start, i - attribute_start);
    while (i < xml.size() && is_space(xml[i])) ++i;
    if (i >= xml.size() || xml[i] != '=') throw XmlError("an attribute without a value");
    ++i;
    while (i < xml.size() && is_space(xml[i])) ++i;
    if (i >= xml.size() || (xml[i] != '"' && xml[i] != '\'')) {
      throw XmlError("an attribute value without quotes");
    }
    const char quote = xml[i++];
    // Only the same quote ends the value, so a '>' or '/' inside it does not end the tag. Entities
    // stay undecoded, which is why picture_relationships unescapes Target itself.
    const std::size_t value_end = xml.find(quote, i);
    if (value_end == std::string_view::npos) throw XmlError("an XML part ends inside a value");
    tag.attributes.emplace_back(local_name(attribute_name), xml.substr(i, value_end - i));
    i = value_end + 1;
  }
}

}  // namespace

std::string_view XmlTag::attribute(std::string_view wanted) const {
  for (const auto& [local, value] : attributes) {
    if (local == wanted) return value;
  }
  // A missing attribute thus looks the same as an empty one.
  return {};
}

void for_each_tag(std::string_view xml, const std::function<void(const XmlTag&)>& visit) {
  // One object serves the whole walk and is overwritten at the next tag, so a visitor must not
  // keep the reference.
  XmlTag tag;
  std::size_t i = 0;
  while ((i = xml.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = xml.substr(i);
    // The longer openings are tested before the bare '<!', whose skip stops at the first '>' and
    // would end a comment holding "a > b" too early.
    if (rest.starts_with("<!--")) {
      i = end_of(xml, i + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      i = end_of(xml, i + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      i = end_of(xml, i + 2, "?>");
    } else if (rest.starts_with("<!")) {
      i = end_of(xml, i + 2, ">");
    } else {
      const std::size_t start = i;
      i = read_tag(xml, i, tag);
      tag.text = xml.substr(start, i - start);
      visit(tag);
    }
  }
}

}  // namespace trelvo
