// How the relationship parts of an Office Open XML package name other parts: where a
// relationships part belongs, and the entry a relationship's target names.
#ifndef TRELVO_ENGINE_PACKAGE_RELATIONSHIPS_H_
#define TRELVO_ENGINE_PACKAGE_RELATIONSHIPS_H_

#include <optional>
#include <string>
#include <string_view>

namespace trelvo {

// The part a relationships part belongs to: "ppt/slides/_rels/slide1.xml.rels" to
// "ppt/slides/slide1.xml", "_rels/.rels" to the package itself (""); nullopt for any other entry.
std::optional<std::string> source_of(std::string_view rels_name);

// The entry a target (percent-encoded, as the relationship holds it once its XML entities are
// expanded) names from the folder of the part it belongs to ("" or ending in '/'); nullopt for a
// target above the package's root.
std::optional<std::string> resolved_target(std::string_view folder, std::string_view target);

// A target naming `entry` from `folder`, relative and percent-encoded where needed.
std::string relative_target(std::string_view folder, std::string_view entry);

// An attribute's raw value with its character and entity references expanded. Throws XmlError
// for a reference that is not one of XML's own.
std::string xml_unescaped(std::string_view raw);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PACKAGE_RELATIONSHIPS_H_
