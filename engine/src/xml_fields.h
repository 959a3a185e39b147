// Personal fields taken out of XML documents as text, or given neutral values, for the parts of
// Office packages and the XMP metadata of PDF files: whichever namespace prefix a writer chose.
#ifndef TRELVO_ENGINE_XML_FIELDS_H_
#define TRELVO_ENGINE_XML_FIELDS_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace trelvo {

// `xml` without the elements whose local name is one of `names`, with everything inside them,
// and without the attributes of those local names (XMP writes simple properties either way).
// Names are matched exactly, after any prefix; comments and CDATA are not told apart, which the
// parts this is for do not hold. A listed element that is never closed throws
// std::runtime_error: what follows it cannot be told from what it holds.
std::string without_xml_fields(std::string_view xml, std::initializer_list<std::string_view> names);

// A field whose value gives way to another, for fields that a reader requires.
struct XmlValue {
  std::string_view name;   // the local name, after any prefix
  std::string_view value;  // text that needs no escaping
};

// `xml` with `value` as the value of every attribute named in `values`, and as the text of every
// element so named that holds nothing but text. Comments and instructions are
// left as they are.
std::string with_xml_values(std::string_view xml, std::initializer_list<XmlValue> values);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_XML_FIELDS_H_
