#include "office/package_parts.h"

#include <cctype>
#include <cstdint>
#include <exception>
#include <stdexcept>

#include "xml_fields.h"

namespace trelvo {
namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
  }
  return true;
}

// The parts are at these names in every package that Office and LibreOffice write.
const PersonalFields PERSONAL_FIELDS[] = {
    {"docProps/core.xml", {"creator", "lastModifiedBy"}},
    {"docProps/app.xml", {"Company", "Manager"}},
};

// Far beyond any property part; its text is edited whole in memory.
constexpr std::uint64_t MAX_PROPERTIES_BYTES = 16ull * 1024 * 1024;

}  // namespace

bool is_jpeg_name(std::string_view name) {
  return ends_with_ignoring_case(name, ".jpg") || ends_with_ignoring_case(name, ".jpeg");
}

bool is_media_entry(std::string_view name, std::string_view media_prefix) {
  return name.starts_with(media_prefix) &&
         (ends_with_ignoring_case(name, ".png") || is_jpeg_name(name));
}

const PersonalFields* personal_fields_of(std::string_view name) {
  for (const PersonalFields& part : PERSONAL_FIELDS) {
    if (part.part == name) return &part;
  }
  return nullptr;
}

std::string without_personal_fields(ZipEntryReader& entry, const PersonalFields& part,
                                    bool* held_private) {
  const ZipEntryHeader& header = entry.header();
  if (header.uncompressed_size > MAX_PROPERTIES_BYTES) {
    throw std::runtime_error("The properties part " + quoted_entry_name(header.name) +
                             " is too large to edit: " + std::to_string(header.uncompressed_size) +
                             " bytes");
  }
  try {
    const std::string text = entry.read_all();
    std::string edited = without_xml_fields(text, part.fields);
    if (held_private && edited != text) *held_private = true;
    return edited;
  } catch (const ZipError&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error("The properties part " + quoted_entry_name(header.name) +
                             " cannot be edited: " + e.what());
  }
}

}  // namespace trelvo
