/*
 * Works out the largest size at which each wanted picture of a package is shown. The main loop
 * goes through the relationship parts, collects from each the ids that lead to those pictures,
 * then has drawing_uses look for the ids in the part that owns them. Sizes from all parts merge
 * into one map, while pictures of doubtful size gather in a set that is taken out at the end. A
 * relationship part that cannot be read empties the whole result; an owning part that cannot be
 * read costs only the pictures it names.
 */
#include "office/shown_pictures.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "office/drawing_uses.h"
#include "office/package_relationships.h"
#include "office/xml_tags.h"

namespace trelvo {
namespace {

// Far above any slide, sheet drawing or document body; a larger part is not read, and its
// pictures keep the longest-side limit alone.
constexpr std::uint64_t MAX_PART_BYTES = 64ull * 1024 * 1024;

struct Relationships {
  std::string source;                                     // the part they belong to
  std::unordered_map<std::string, std::string> pictures;  // id -> picture entry
};

std::string read_entry(ZipReader& reader, std::size_t index) {
  // The size in the entry's header is tested before anything is opened. Both callers catch the
  // throw, so an oversized part counts as an unreadable one.
  if (reader.entries()[index].uncompressed_size > MAX_PART_BYTES) {
    throw XmlError("a part too large to look for its pictures in");
  }
  return reader.open(index).read_all();
}

Relationships picture_relationships(const std::string& xml, std::string source,
                                    const std::unordered_set<std::string>& pictures) {
  Relationships found{std::move(source), {}};
  // Targets are resolved from the owning part's folder: word/document.xml gives word/. For a part
  // at the root, npos + 1 wraps to 0 and the folder is empty.
  const std::string folder = found.source.substr(0, found.source.rfind('/') + 1);
  for_each_tag(xml, [&](const XmlTag& tag) {
    if (!tag.opens || tag.name != "Relationship" || tag.attribute("TargetMode") == "External")
      return;
    const std::optional<std::string> target =
        resolved_target(folder, xml_unescaped(tag.attribute("Target")));
    if (target && pictures.contains(*target)) {
      found.pictures.emplace(tag.attribute("Id"), *target);
    }
  });
  return found;
}

}  // namespace

std::unordered_map<std::string, ShownSize> shown_picture_sizes(
    ZipReader& reader, const std::unordered_set<std::string>& pictures) {
  const std::vector<ZipEntryHeader>& entries = reader.entries();
  std::unordered_map<std::string, std::size_t> index_of;
  for (std::size_t i = 0; i < entries.size(); ++i) index_of.emplace(entries[i].name, i);

  std::unordered_map<std::string, ShownSize> shown;
  std::unordered_set<std::string> unknown;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::optional<std::string> source = source_of(entries[i].name);
    if (!source) continue;
    Relationships relationships;
    try {
      relationships = picture_relationships(read_entry(reader, i), std::move(*source), pictures);
    } catch (const std::exception&) {
      // Which pictures these relationships name is not known: none is fitted.
      return {};
    }
    if (relationships.pictures.empty()) continue;
    std::unordered_set<std::string> ids;
    for (const auto& [id, picture] : relationships.pictures) ids.insert(id);
    PartUses uses;
    try {
      const auto part = index_of.find(relationships.source);
      if (part == index_of.end()) throw XmlError("a relationship of a part that is not there");
      uses = drawing_uses(read_entry(reader, part->second), ids);
    } catch (const std::exception&) {
      uses.unknown = ids;
    }
    for (const auto& [id, picture] : relationships.pictures) {
      if (uses.unknown.contains(id)) {
        // The picture is not erased from the map yet, since a later part could put it back.
        unknown.insert(picture);
      } else if (const auto use = uses.shown.find(id); use != uses.shown.end()) {
        const auto [at, inserted] = shown.try_emplace(picture, use->second);
        // Several ids or parts may show one picture, so their uses are merged whatever order they
        // come in.
        if (!inserted) at->second = larger_use(at->second, use->second);
      }
    }
  }
  for (const std::string& picture : unknown) shown.erase(picture);
  return shown;
}

}  // namespace trelvo
