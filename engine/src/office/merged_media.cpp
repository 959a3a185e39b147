/*
 * Plans how a package's pictures can be merged and renamed to JPEG without changing the package
 * itself. It first maps each picture to the one that stays in its place and picks the new names,
 * then goes through the relationships to redirect targets and note which pictures are in use. From
 * that follow the pictures to remove and the edits to the content types. Names are looked up in
 * folded form, while the plan keeps the names as given. No value means that no plan could be made;
 * an empty plan means that nothing needs to change.
 */
#include "office/merged_media.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <utility>

#include "office/package_relationships.h"
#include "office/xml_tags.h"

namespace trelvo {
namespace {

// Far above the relationships of any real part and the content types of any real package.
constexpr std::uint64_t MAX_PART_BYTES = 64ull * 1024 * 1024;
constexpr std::string_view CONTENT_TYPES = "[Content_Types].xml";
constexpr std::string_view JPEG_TYPE = "image/jpeg";

// Part names are compared without regard to ASCII letter case, as Office does.
std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The declared size is checked before the part is read into memory.
std::string read_part(ZipReader& reader, std::size_t index) {
  if (reader.entries()[index].uncompressed_size > MAX_PART_BYTES) {
    throw XmlError("a part too large to read its names");
  }
  return reader.open(index).read_all();
}

// `xml` with each of `replacements` (a view into `xml`, its new text) in place, in text order.
std::string replaced(std::string_view xml,
                     std::vector<std::pair<std::string_view, std::string>> replacements) {
  // The views must point into xml and must not overlap. Sorting by address puts them in text
  // order, so that each step copies the untouched text up to a view, then the new text, and goes
  // on behind the old one.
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

// The views in retargeted point into text, which must stay unchanged until the replacements have
// been made.
struct Relationships {
  std::string name;
  std::string text;
  std::vector<std::pair<std::string_view, std::string>> retargeted;  // Target values, new text
};

// The extension that renamed pictures take: one the content types already give JPEG's type,
// else one they give none, for which a Default is added; nothing when both have another type.
struct JpegExtension {
  std::string_view extension;
  bool add_default;
};

// If jpg has JPEG's type and jpeg has none, the answer is jpg with no Default to add; if neither
// is listed, it is jpeg with one to add. A repeated extension counts with its first Default.
std::optional<JpegExtension> jpeg_extension(std::string_view types) {
  std::unordered_map<std::string, std::string> defaults;  // folded extension -> folded type
  for_each_tag(types, [&](const XmlTag& tag) {
    if (!tag.opens || tag.name != "Default") return;
    defaults.emplace(folded(xml_unescaped(tag.attribute("Extension"))),
                     folded(xml_unescaped(tag.attribute("ContentType"))));
  });
  constexpr std::string_view EXTENSIONS[] = {"jpeg", "jpg"};
  for (const std::string_view extension : EXTENSIONS) {
    const auto given = defaults.find(std::string(extension));
    if (given != defaults.end() && given->second == JPEG_TYPE)
      return JpegExtension{extension, false};
  }
  for (const std::string_view extension : EXTENSIONS) {
    if (!defaults.contains(std::string(extension))) return JpegExtension{extension, true};
  }
  return std::nullopt;
}

// A PNG entry's name with `extension` in place of its own, numbered where an entry or an earlier
// renamed picture holds that name.
std::string jpeg_name(const std::string& png_name, std::string_view extension,
                      std::unordered_set<std::string>& taken) {
  // The last four characters are cut off unchecked, so the name must end in .png, in whatever
  // letter case. If image1.jpeg is taken, image1.png becomes image1_2.jpeg, then image1_3.jpeg and
  // so on.
  const std::string stem = png_name.substr(0, png_name.size() - std::string_view(".png").size());
  std::string name = stem + "." + std::string(extension);
  for (int n = 2; taken.contains(folded(name)); ++n) {
    name = stem + "_" + std::to_string(n) + "." + std::string(extension);
  }
  taken.insert(folded(name));
  return name;
}

}  // namespace

std::optional<MediaPlan> plan_media(ZipReader& reader, const std::vector<MediaPicture>& pictures,
                                    bool merge) {
  // Folded name -> the name of the picture that stays in its place.
  std::unordered_map<std::string, std::string> kept_for;
  // The first picture with given bytes stays for all its copies: if A and C are equal, then A, B,
  // C map to A, B, A. Without merging, each picture maps to itself. The keys are views, so the
  // pictures' bytes must outlive this map.
  std::unordered_map<std::string_view, std::string> first_with;
  for (const MediaPicture& picture : pictures) {
    const std::string& kept =
        merge ? first_with.try_emplace(picture.bytes, picture.name).first->second : picture.name;
    // Names that differ in letter case alone cannot be told apart by the relationships.
    if (!kept_for.emplace(folded(picture.name), kept).second) return std::nullopt;
  }

  const std::vector<ZipEntryHeader>& entries = reader.entries();
  std::unordered_set<std::string> referenced;  // folded names of the pictures that stay
  std::vector<Relationships> parts;
  std::optional<std::size_t> content_types;
  // All entry names are gathered before the first renaming, so that a new name cannot clash with
  // an entry further on in the archive.
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    taken.insert(folded(entries[i].name));
    if (entries[i].name == CONTENT_TYPES) content_types = i;
  }
  if (!content_types) return std::nullopt;
  try {
    const std::string types = read_part(reader, *content_types);
    MediaPlan plan;
    std::optional<JpegExtension> extension;
    for (const MediaPicture& picture : pictures) {
      // A copy that gives way to another picture needs no new name. The extension is worked out at
      // the first picture that does, so a package without renamings cannot fail for lack of one.
      if (!picture.to_jpeg || kept_for.at(folded(picture.name)) != picture.name) continue;
      if (!extension) extension = jpeg_extension(types);
      if (!extension) return std::nullopt;
      plan.renamed.emplace(picture.name, jpeg_name(picture.name, extension->extension, taken));
    }
    // The result refers either to the argument or to the plan's own entry, so the argument must
    // outlive its use.
    const auto final_name = [&](const std::string& name) -> const std::string& {
      const auto renamed = plan.renamed.find(name);
      return renamed == plan.renamed.end() ? name : renamed->second;
    };

    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::optional<std::string> source = source_of(entries[i].name);
      if (!source) continue;
      Relationships part{entries[i].name, read_part(reader, i), {}};
      // For word/document.xml this gives word/. A source without a slash gives an empty folder,
      // because npos + 1 wraps to 0.
      const std::string folder = source->substr(0, source->rfind('/') + 1);
      for_each_tag(part.text, [&](const XmlTag& tag) {
        if (!tag.opens || tag.name != "Relationship" || tag.attribute("TargetMode") == "External")
          return;
        // The raw view marks the place to edit in the part's text, while the unescaped copy serves
        // to find the picture.
        const std::string_view raw = tag.attribute("Target");
        const std::optional<std::string> target = resolved_target(folder, xml_unescaped(raw));
        if (!target) return;
        const auto kept = kept_for.find(folded(*target));
        if (kept == kept_for.end()) return;
        // The picture that stays is marked, not the one named: if C gives way to A, a relationship
        // to C keeps A in the package even when nothing names A itself.
        referenced.insert(folded(kept->second));
        const std::string& now = final_name(kept->second);
        // A target that already leads to the final name is left as written. Otherwise one that
        // began with a slash keeps that form, and the rest are written relative to the source's
        // folder.
        if (folded(now) == kept->first) return;
        part.retargeted.emplace_back(raw, raw.starts_with('/') ? "/" + relative_target("", now)
                                                               : relative_target(folder, now));
      });
      if (!part.retargeted.empty()) parts.push_back(std::move(part));
    }

    // This has to wait until all relationships are read, since a later part may still name a
    // picture. Copies are never marked as referenced, so they are removed here along with pictures
    // that nothing names. If A and C are equal and just C is named, C counts as merged; if neither
    // is named, both count as unreferenced. A removed picture also loses its planned renaming.
    if (merge) {
      for (const MediaPicture& picture : pictures) {
        const std::string key = folded(picture.name);
        if (referenced.contains(key)) continue;
        plan.removed.insert(picture.name);
        plan.renamed.erase(picture.name);
        ++(referenced.contains(folded(kept_for.at(key))) ? plan.merged : plan.unreferenced);
      }
    }
    // No relationship edits are lost here, because a target changes only when its picture gives
    // way to another or is renamed.
    if (plan.removed.empty() && plan.renamed.empty()) return plan;
    std::unordered_set<std::string> removed_keys;
    for (const std::string& name : plan.removed) removed_keys.insert(folded(name));
    std::unordered_map<std::string, std::string> renamed_keys;
    for (const auto& [name, now] : plan.renamed) renamed_keys.emplace(folded(name), now);

    std::vector<std::pair<std::string_view, std::string>> type_edits;
    for_each_tag(types, [&](const XmlTag& tag) {
      // A planned renaming implies that extension is set, so the test for renamings must come
      // before extension is used. The new Default goes directly behind the opening Types tag.
      if (tag.opens && !tag.closes && tag.name == "Types" && !plan.renamed.empty() &&
          extension->add_default) {
        type_edits.emplace_back(tag.text, std::string(tag.text) + R"(<Default Extension=")" +
                                              std::string(extension->extension) +
                                              R"(" ContentType="image/jpeg"/>)");
      }
      // An Override takes precedence over a Default, so one left on a renamed picture would still
      // give its old type. The whole tag is rewritten with the new name and type, and for a
      // removed picture it is dropped.
      if (!tag.opens || tag.name != "Override") return;
      const std::optional<std::string> part =
          resolved_target("", xml_unescaped(tag.attribute("PartName")));
      if (!part) return;
      if (removed_keys.contains(folded(*part))) {
        type_edits.emplace_back(tag.text, "");
      } else if (const auto renamed = renamed_keys.find(folded(*part));
                 renamed != renamed_keys.end()) {
        type_edits.emplace_back(tag.text, R"(<Override PartName="/)" +
                                              relative_target("", renamed->second) +
                                              R"(" ContentType="image/jpeg"/>)");
      }
    });
    if (!type_edits.empty()) plan.edited.emplace(CONTENT_TYPES, replaced(types, type_edits));
    // Each part gets a single replacement text holding all its changed targets; parts without any
    // were not collected.
    for (Relationships& part : parts) {
      plan.edited.emplace(part.name, replaced(part.text, std::move(part.retargeted)));
    }
    return plan;
  } catch (const std::exception&) {
    // A plan is given whole or not at all: a failure while reading any part discards what was
    // worked out so far.
    return std::nullopt;
  }
}

}  // namespace trelvo
