// What a copy records of how it was made, and why a copy whose record differs from what would
// make it now is not up to date. The record travels with the copy as a note of the file
// (platform/file_note.h), so that the copy's own bytes are exactly what the engine wrote.
#ifndef TRELVO_BATCH_COPY_RECORD_H_
#define TRELVO_BATCH_COPY_RECORD_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_note.h"
#include "trelvo/engine/settings.h"

namespace trelvo {

// The note's name: the extended attribute "user.trelvo.made-from" on Linux.
inline constexpr char COPY_RECORD_NOTE[] = "trelvo.made-from";

struct CopyRecord {
  std::string made_by;     // the version of Trelvo
  std::string input_name;  // the input's file name, without its folder
  FileStamp input;         // as the input was just before it was read
  FileStamp copy;          // as the copy was once in place
  CompressSettings settings;
};

// Why a copy that is there is not up to date.
enum class StaleCopy {
  kNoRecord,          // made by an earlier Trelvo, or by something else
  kNoRecordKept,      // its file system keeps no notes
  kRecordUnreadable,  // a record that cannot be read, or not in this form
  kCopyChanged,
  kOtherInput,
  kInputChanged,
  kOtherSettings,
  kOtherVersion,
};

// The words a file's line gives, as in "made again: made with other settings".
std::string_view stale_copy_text(StaleCopy why);

std::string encode_copy_record(const CopyRecord& record);
// Nothing when the text is not a record in the form encode_copy_record writes.
std::optional<CopyRecord> decode_copy_record(std::string_view text);

// Why a copy recorded as `made` is not the one that `now` would make (the copy as it is now, its
// input and the settings asked for), or nothing when it is. A copy that changed since it was made
// says so first, as the one fault that the copy itself has.
std::optional<StaleCopy> stale_reason(const CopyRecord& made, const CopyRecord& now);

}  // namespace trelvo

#endif  // TRELVO_BATCH_COPY_RECORD_H_
