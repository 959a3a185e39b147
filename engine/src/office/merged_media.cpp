#include "office/merged_media.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <optional>

#include "office/package_relationships.h"
#include "office/xml_tags.h"

namespace trelvo {
namespace {

// Far above the relationships of any real part and the content types of any real package.
constexpr std::uint64_t MAX_PART_BYTES = 64ull * 1024 * 1024;
constexpr std::string_view CONTENT_TYPES = "[Content_Types].xml";

// Part names are compared without regard to ASCII letter case, as Office does.
std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string read_part(ZipReader& reader, std::size_t index) {
  if (reader.entries()[index].uncompressed_size > MAX_PART_BYTES) {
    throw XmlError("a part too large to read its names");
  }
  return reader.open(index).read_all();
}

// `xml` with each of `replacements` (a view into `xml`, its new text) in place, in text order.
std::string replaced(std::string_view xml,
                     std::vector<std::pair<std::string_view, std::string>> replacements) {
  std::sort(replacements.begin(), replacements.end(),
            [](const auto& a, const auto& b) { return a.first.data() < b.first.data(); });
  std::string out;
  const char* at = xml.data();
  for (const auto& [old_text, new_text] : replacements) {
    out.append(at, old_text.data());
    out += new_text;
    at = old_text.data() + old_text.size();
  }
  out.append(at, xml.data() + xml.size());
  return out;
}

struct Relationships {
  std::string name;
  std::string text;
  std::vector<std::pair<std::string_view, std::string>> retargeted;  // Target values, new text
};

}  // namespace

MediaPlan plan_media(ZipReader& reader,
                     const std::vector<std::pair<std::string, std::string_view>>& pictures) {
  // Folded name -> the name of the picture that stays in its place.
  std::unordered_map<std::string, std::string> kept_for;
  std::unordered_map<std::string_view, std::string> first_with;
  for (const auto& [name, bytes] : pictures) {
    const auto first = first_with.try_emplace(bytes, name).first;
    // Names that differ in letter case alone cannot be told apart by the relationships.
    if (!kept_for.emplace(folded(name), first->second).second) return {};
  }

  const std::vector<ZipEntryHeader>& entries = reader.entries();
  std::unordered_set<std::string> referenced;  // folded names of the pictures that stay
  std::vector<Relationships> parts;
  std::optional<std::size_t> content_types;
  try {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].name == CONTENT_TYPES) content_types = i;
      const std::optional<std::string> source = source_of(entries[i].name);
      if (!source) continue;
      Relationships part{entries[i].name, read_part(reader, i), {}};
      const std::string folder = source->substr(0, source->rfind('/') + 1);
      for_each_tag(part.text, [&](const XmlTag& tag) {
        if (!tag.opens || tag.name != "Relationship" || tag.attribute("TargetMode") == "External")
          return;
        const std::string_view raw = tag.attribute("Target");
        const std::optional<std::string> target = resolved_target(folder, xml_unescaped(raw));
        if (!target) return;
        const auto kept = kept_for.find(folded(*target));
        if (kept == kept_for.end()) return;
        referenced.insert(folded(kept->second));
        if (folded(kept->second) == kept->first) return;
        part.retargeted.emplace_back(raw, raw.starts_with('/')
                                              ? "/" + relative_target("", kept->second)
                                              : relative_target(folder, kept->second));
      });
      if (!part.retargeted.empty()) parts.push_back(std::move(part));
    }
    if (!content_types) return {};

    MediaPlan plan;
    for (const auto& [name, bytes] : pictures) {
      const std::string key = folded(name);
      if (referenced.contains(key)) continue;
      plan.removed.insert(name);
      ++(referenced.contains(folded(kept_for.at(key))) ? plan.merged : plan.unreferenced);
    }
    if (plan.removed.empty()) return plan;
    std::unordered_set<std::string> removed_keys;
    for (const std::string& name : plan.removed) removed_keys.insert(folded(name));

    const std::string types = read_part(reader, *content_types);
    std::vector<std::pair<std::string_view, std::string>> overrides_gone;
    for_each_tag(types, [&](const XmlTag& tag) {
      if (!tag.opens || tag.name != "Override") return;
      const std::optional<std::string> part =
          resolved_target("", xml_unescaped(tag.attribute("PartName")));
      if (part && removed_keys.contains(folded(*part))) overrides_gone.emplace_back(tag.text, "");
    });
    if (!overrides_gone.empty()) {
      plan.edited.emplace(CONTENT_TYPES, replaced(types, std::move(overrides_gone)));
    }
    for (Relationships& part : parts) {
      plan.edited.emplace(part.name, replaced(part.text, std::move(part.retargeted)));
    }
    return plan;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace trelvo
