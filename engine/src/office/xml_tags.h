// The tags of an XML part one after another, names and attributes without their prefixes: enough
// to follow the structure of Office Open XML drawings, not a validating parser.
#ifndef TRELVO_ENGINE_XML_TAGS_H_
#define TRELVO_ENGINE_XML_TAGS_H_

#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace trelvo {

class XmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct XmlTag {
  std::string_view name;  // the local name
  bool opens = false;     // a start tag or an empty-element tag
  bool closes = false;    // an end tag or an empty-element tag
  // Local names and raw values: entity references are not expanded.
  std::vector<std::pair<std::string_view, std::string_view>> attributes;
  std::string_view text;  // the whole tag, from its '<' to its '>'

  std::string_view attribute(std::string_view local_name) const;
};

// Calls `visit` for each tag in document order; comments, processing instructions, CDATA and
// declarations are passed over. Throws XmlError where a tag does not end.
void for_each_tag(std::string_view xml, const std::function<void(const XmlTag&)>& visit);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_XML_TAGS_H_
