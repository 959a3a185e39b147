#include "batch/up_to_date.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/file_io.h"

namespace trelvo {
namespace {

std::string name_of(const std::string& path) { return utf8_of(fs_path(path).filename()); }

CopyRecord record_now(const std::string& input, const FileStamp& stamp, const FileStamp& copy,
                      const CompressSettings& settings) {
  return {TRELVO_VERSION, name_of(input), stamp, copy, settings};
}

CopyCheck stale(StaleCopy why) { return {false, 0, why}; }

}  // namespace

FileStamp input_stamp(const std::string& input) {
  return {file_size_of(input), file_times_of(input).modified};
}

CopyCheck check_copy(const std::string& input, const std::string& copy_path,
                     const CompressSettings& settings) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(fs_path(copy_path), ec))) {
    return {};
  }
  try {
    const NotedFile copy(copy_path);
    std::optional<std::string> note;
    try {
      note = copy.note(COPY_RECORD_NOTE);
    } catch (const NotesUnsupported&) {
      return stale(StaleCopy::kNoRecordKept);
    }
    if (!note) return stale(StaleCopy::kNoRecord);
    const std::optional<CopyRecord> made = decode_copy_record(*note);
    if (!made) return stale(StaleCopy::kRecordUnreadable);
    FileStamp now;
    try {
      now = input_stamp(input);
    } catch (const std::exception&) {
      // The input is gone or unreadable; its run says so in its own words.
      return stale(StaleCopy::kInputChanged);
    }
    if (const auto why = stale_reason(*made, record_now(input, now, copy.stamp(), settings))) {
      return stale(*why);
    }
    return {true, copy.stamp().size, std::nullopt};
  } catch (const std::exception&) {
    // A copy that cannot be opened, or whose notes cannot be read.
    return stale(StaleCopy::kRecordUnreadable);
  }
}

void record_copy(const std::string& copy_path, const std::string& input, const FileStamp& stamp,
                 const CompressSettings& settings, std::uint64_t copy_size) {
  NotedFile copy(copy_path);
  if (copy.stamp().size != copy_size) {
    throw std::runtime_error("'" + copy_path + "' changed before its record could be kept");
  }
  // Not flushed: the copy is on the disk before it takes its name, and a record that a power
  // cut loses only has the copy made again.
  copy.set_note(COPY_RECORD_NOTE,
                encode_copy_record(record_now(input, stamp, copy.stamp(), settings)));
}

}  // namespace trelvo
