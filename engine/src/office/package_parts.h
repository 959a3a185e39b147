// The parts of an Office Open XML package that the routes treat apart from the rest: the pictures
// under the media folder, and the parts whose fields name people: properties and comments.
#ifndef TRELVO_ENGINE_PACKAGE_PARTS_H_
#define TRELVO_ENGINE_PACKAGE_PARTS_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "office/zip_archive.h"
#include "xml_fields.h"

namespace trelvo {

bool is_jpeg_name(std::string_view name);

// A PNG or JPEG picture under `media_prefix`, which is compared exactly, the extension in any
// letter case.
bool is_media_entry(std::string_view name, std::string_view media_prefix);

// The fields of a part that name people or the programs that made it: those that go, and those
// that a reader requires, which take neutral values.
struct PersonalFields {
  std::initializer_list<std::string_view> removed;
  std::initializer_list<XmlValue> replaced;
};

// What goes from each kind of part: the author and the last editor of docProps/core.xml; the
// company, the manager, the creating program, its version and the template of docProps/app.xml;
// every custom property of docProps/custom.xml; in Word, the authors and initials of comments
// and tracked changes in any part under word/, and the people of word/people.xml with their
// accounts; in Excel, the authors of comments and the persons of threaded comments; in
// PowerPoint, the comment authors with their initials and accounts. Authors become "Author" and
// initials "A". Null for any other entry.
const PersonalFields* personal_fields_of(std::string_view name);

// The text of the open part without `part`'s fields; notes in `held_private`, when given,
// whether it had any. Throws when the part is too large or its XML cannot be edited.
std::string without_personal_fields(ZipEntryReader& entry, const PersonalFields& part,
                                    bool* held_private);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PACKAGE_PARTS_H_
