#include "office/stored_package.h"

#include <optional>
#include <utility>
#include <vector>

#include "office/package_parts.h"
#include "office/zip_archive.h"
#include "picture/private_segments.h"
#include "picture/vips_call.h"

namespace trelvo {
namespace {

// An entry's header record, with its local extra field, and its new data.
struct Edited {
  ZipEntryHeader header;
  std::string data;
};

// The entry's data without what is private, when it held any.
std::optional<Edited> edited_entry(ZipReader& reader, std::size_t index, const FileKind& kind) {
  const std::string& name = reader.entries()[index].name;
  if (const PersonalFields* personal = personal_fields_of(name)) {
    ZipEntryReader entry = reader.open(index);
    bool held_private = false;
    std::string text = without_personal_fields(entry, *personal, &held_private);
    if (!held_private) return std::nullopt;
    return Edited{entry.header(), std::move(text)};
  }
  if (!is_media_entry(name, kind.media_prefix)) return std::nullopt;
  // The route has read every media entry within its limit before.
  ZipEntryReader entry = reader.open(index);
  const std::string stored = entry.read_all();
  try {
    std::optional<std::string> stripped = without_private_segments(stored);
    if (!stripped) return std::nullopt;
    return Edited{entry.header(), std::move(*stripped)};
  } catch (const ImageError& e) {
    throw ImageError("the metadata of picture " + quoted_entry_name(name) +
                     " cannot be removed without re-encoding it: " + e.what());
  }
}

}  // namespace

void write_stored_package(const ReadSource& input, const std::string& output,
                          const FileKind& kind) {
  ZipReader reader(input);
  ZipWriter writer(output);
  for (std::size_t i = 0; i < reader.entries().size(); ++i) {
    std::optional<Edited> edited = edited_entry(reader, i, kind);
    if (!edited) {
      copy_stored_entry(reader, i, writer);
      continue;
    }
    writer.begin_entry(edited->header, edited->data.size());
    writer.write(edited->data);
    writer.end_entry();
  }
  writer.close();
  reader.close();
}

}  // namespace trelvo
