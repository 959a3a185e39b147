/*
 * Finds the size each wanted picture is shown at by walking the package's relationship parts. Each
 * one is traced to the part it belongs to and reduced to a map from relationship id to picture
 * entry; drawing_uses() then looks for those ids in that part. Results are merged by picture
 * entry, since several parts can show the same one. An exception while reading a relationship part
 * empties the whole result, whereas one from the part itself drops only the pictures its
 * relationships name.
 */
#include "office/shown_pictures.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "office/drawing_uses.h"
#include "office/xml_tags.h"

namespace trelvo {
namespace {

// Far above any slide, sheet drawing or document body; a larger part is not read, and its
// pictures keep the longest-side limit alone.
constexpr std::uint64_t MAX_PART_BYTES = 64ull * 1024 * 1024;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An incomplete or non-hex escape is copied as it stands, so "100%" is unchanged, while
    // "a%20b" becomes "a b" (2 * 16 + 0 = 32, a space).
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
        hex_digit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The entry a relationship's target names, from the folder of the part it belongs to; nullopt
// for a target above the package's root.
std::optional<std::string> resolved_target(std::string_view folder, std::string_view target) {
  // Decoding comes before the split at slashes, so an escaped dot or slash acts as a plain one.
  // From the folder "ppt/slides/", the target "../media/image1.png" gives
  // "ppt/slides/../media/image1.png"; the ".." pops "slides" and leaves "ppt/media/image1.png".
  std::string path = percent_decoded(target);
  if (path.starts_with('/')) {
    path.erase(0, 1);
  } else {
    path.insert(0, folder);
  }
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string segment = path.substr(start, slash - start);
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = slash + 1;
  }
  std::string joined;
  for (const std::string& segment : segments) joined += (joined.empty() ? "" : "/") + segment;
  return joined;
}

struct Relationships {
  std::string source;                                     // the part they belong to
  std::unordered_map<std::string, std::string> pictures;  // id -> picture entry
};

// "ppt/slides/_rels/slide1.xml.rels" belongs to "ppt/slides/slide1.xml".
std::optional<std::string> source_of(std::string_view rels_name) {
  constexpr std::string_view FOLDER = "_rels/";
  constexpr std::string_view SUFFIX = ".rels";
  if (!rels_name.ends_with(SUFFIX)) return std::nullopt;
  const std::size_t slash = rels_name.rfind('/');
  // The length up to the last slash must cover the six characters of "_rels/", or the subtraction
  // for folder_start would wrap around.
  if (slash == std::string_view::npos || slash + 1 < FOLDER.size()) return std::nullopt;
  const std::size_t folder_start = slash + 1 - FOLDER.size();
  if (rels_name.substr(folder_start, FOLDER.size()) != FOLDER) return std::nullopt;
  // Turns away a folder whose name merely ends this way, such as "my_rels/".
  if (folder_start > 0 && rels_name[folder_start - 1] != '/') return std::nullopt;
  const std::string_view file =
      rels_name.substr(slash + 1, rels_name.size() - slash - 1 - SUFFIX.size());
  return std::string(rels_name.substr(0, folder_start)) + std::string(file);
}

std::string read_entry(ZipReader& reader, std::size_t index) {
  // The declared size is checked before the entry is opened, so an oversized part is never
  // inflated.
  if (reader.entries()[index].uncompressed_size > MAX_PART_BYTES) {
    throw XmlError("a part too large to look for its pictures in");
  }
  return reader.open(index).read_all();
}

Relationships picture_relationships(const std::string& xml, std::string source,
                                    const std::unordered_set<std::string>& pictures) {
  Relationships found{std::move(source), {}};
  // For a part at the package's root rfind() gives npos, and npos + 1 wraps to 0, which leaves the
  // folder empty.
  const std::string folder = found.source.substr(0, found.source.rfind('/') + 1);
  for_each_tag(xml, [&](const XmlTag& tag) {
    if (!tag.opens || tag.name != "Relationship" || tag.attribute("TargetMode") == "External")
      return;
    const std::optional<std::string> target = resolved_target(folder, tag.attribute("Target"));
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
      // This throw is caught just below, so a missing part is treated like an unreadable one: its
      // pictures become unknown. The package's own "_rels/.rels" has the empty string as its
      // source name.
      if (part == index_of.end()) throw XmlError("a relationship of a part that is not there");
      uses = drawing_uses(read_entry(reader, part->second), ids);
    } catch (const std::exception&) {
      uses.unknown = ids;
    }
    for (const auto& [id, picture] : relationships.pictures) {
      // Ids hold only within one part, so uses are looked up by id but collected by picture. An id
      // that is in neither set adds no size and does not rule out one found elsewhere.
      if (uses.unknown.contains(id)) {
        unknown.insert(picture);
      } else if (const auto use = uses.shown.find(id); use != uses.shown.end()) {
        const auto [at, inserted] = shown.try_emplace(picture, use->second);
        if (!inserted) at->second = larger_use(at->second, use->second);
      }
    }
  }
  // Done after the last part, because erasing inside the loop would let a later part with a known
  // size put the picture back.
  for (const std::string& picture : unknown) shown.erase(picture);
  return shown;
}

}  // namespace trelvo
