/*
 * Tells from an entry's name alone whether it is a picture or a part that names people, and edits
 * the text of the latter. A caller passes the name to personal_fields_of, which returns one of the
 * constant tables below or null, then hands that table with the open entry to
 * without_personal_fields. That method drops the removed fields first and sets the replaced values
 * in what is left. The tables are the only state here, and they are constant.
 */
#include "office/package_parts.h"

#include <cctype>
#include <cstdint>
#include <exception>
#include <stdexcept>

namespace trelvo {
namespace {

// The suffix must be given in lower case, since only the text's own tail is lowered before the
// comparison.
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
  }
  return true;
}

bool starts_and_ends(std::string_view name, std::string_view prefix, std::string_view suffix) {
  return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
         name.ends_with(suffix);
}

// The initializer lists in these tables do not own their elements; at namespace scope the arrays
// behind them last as long as the program, so the pointers personal_fields_of returns stay valid.
const PersonalFields CORE = {{"creator", "lastModifiedBy"}, {}};
const PersonalFields APP = {{"Company", "Manager", "Application", "AppVersion", "Template"}, {}};
const PersonalFields CUSTOM = {{"property"}, {}};
// Word requires the author of a comment or a change; a person's account goes with its presence.
const PersonalFields WORD_PEOPLE = {{"presenceInfo"}, {{"author", "Author"}}};
const PersonalFields WORD_PART = {{}, {{"author", "Author"}, {"initials", "A"}}};
const PersonalFields EXCEL_COMMENTS = {{}, {{"author", "Author"}}};
const PersonalFields EXCEL_PERSONS = {
    {}, {{"displayName", "Author"}, {"userId", "Author"}, {"providerId", "None"}}};
const PersonalFields POWERPOINT_AUTHORS = {
    {}, {{"name", "Author"}, {"initials", "A"}, {"userId", "Author"}, {"providerId", "None"}}};

// A part's text is edited whole in memory; this is far beyond the main text of the largest
// documents people write.
constexpr std::uint64_t MAX_EDITED_PART_BYTES = 64ull * 1024 * 1024;

}  // namespace

bool is_jpeg_name(std::string_view name) {
  return ends_with_ignoring_case(name, ".jpg") || ends_with_ignoring_case(name, ".jpeg");
}

bool is_media_entry(std::string_view name, std::string_view media_prefix) {
  return name.starts_with(media_prefix) &&
         (ends_with_ignoring_case(name, ".png") || is_jpeg_name(name));
}

// The parts are at these names in every package that Office and LibreOffice write.
const PersonalFields* personal_fields_of(std::string_view name) {
  if (name == "docProps/core.xml") return &CORE;
  if (name == "docProps/app.xml") return &APP;
  if (name == "docProps/custom.xml") return &CUSTOM;
  // Must come before the "word/" test, which this name passes too and whose table would leave
  // presenceInfo in place.
  if (name == "word/people.xml") return &WORD_PEOPLE;
  // Takes parts in subfolders as well, but not relationships parts such as
  // "word/_rels/document.xml.rels", which end in ".rels".
  if (starts_and_ends(name, "word/", ".xml")) return &WORD_PART;
  if (starts_and_ends(name, "xl/comments", ".xml")) return &EXCEL_COMMENTS;
  if (starts_and_ends(name, "xl/persons/", ".xml")) return &EXCEL_PERSONS;
  if (name == "ppt/commentAuthors.xml" || name == "ppt/authors.xml") return &POWERPOINT_AUTHORS;
  return nullptr;
}

std::string without_personal_fields(ZipEntryReader& entry, const PersonalFields& part,
                                    bool* held_private) {
  const ZipEntryHeader& header = entry.header();
  // Checked on the header's size, before anything is inflated into memory.
  if (header.uncompressed_size > MAX_EDITED_PART_BYTES) {
    throw std::runtime_error("The part " + quoted_entry_name(header.name) +
                             " is too large to take its authors out: " +
                             std::to_string(header.uncompressed_size) + " bytes");
  }
  try {
    const std::string text = entry.read_all();
    std::string edited = with_xml_values(without_xml_fields(text, part.removed), part.replaced);
    // The flag is raised but not cleared, so a caller can pass the same one for several parts.
    if (held_private && edited != text) *held_private = true;
    return edited;
  } catch (const ZipError&) {
    // Archive errors keep their own type and message; the handler below would turn them into an
    // editing failure.
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error("The part " + quoted_entry_name(header.name) +
                             " cannot be edited: " + e.what());
  }
}

}  // namespace trelvo
