// The parts of an Office Open XML package that the routes treat apart from the rest: the pictures
// under the media folder, and the property parts whose fields name people.
#ifndef TRELVO_ENGINE_PACKAGE_PARTS_H_
#define TRELVO_ENGINE_PACKAGE_PARTS_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "office/zip_archive.h"

namespace trelvo {

bool is_jpeg_name(std::string_view name);

// A PNG or JPEG picture under `media_prefix`, which is compared exactly, the extension in any
// letter case.
bool is_media_entry(std::string_view name, std::string_view media_prefix);

// A property part and the fields of it that name people.
struct PersonalFields {
  std::string_view part;
  std::initializer_list<std::string_view> fields;
};

// The authors and the last editor of docProps/core.xml, the company and the manager of
// docProps/app.xml; null for any other entry.
const PersonalFields* personal_fields_of(std::string_view name);

// The text of the open property part without `part`'s fields; notes in `held_private`, when
// given, whether it had any. Throws when the part is too large or its XML cannot be edited.
std::string without_personal_fields(ZipEntryReader& entry, const PersonalFields& part,
                                    bool* held_private);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PACKAGE_PARTS_H_
