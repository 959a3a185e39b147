// Whether the copy at a path is up to date, made from this input with these settings by this
// version of Trelvo and unchanged since, and the record kept with each copy once it is in place
// that tells so.
//
// The record is an extended attribute of the copy (COPY_RECORD_NOTE; an NTFS stream on Windows):
// it leaves the copy's bytes as the engine wrote them, goes where the copy goes on file systems
// that keep attributes, and is gone once another file takes the copy's name, so that no record
// is ever left speaking for another file. On file systems without them (FAT, exFAT, shares
// mounted without them) no record is kept: such copies are never up to date, and a run that
// skips up-to-date copies makes them again and says why. A list of records beside the copies
// would fall out of step with copies moved, renamed or replaced by other programs, and would be
// written by several machines at once when they share a file server's work.
//
// Only the trusted side writes records (the workers' sandbox refuses extended attributes), on
// the copy path it worked out itself, once the worker has reported the copy in place.
#ifndef TRELVO_BATCH_UP_TO_DATE_H_
#define TRELVO_BATCH_UP_TO_DATE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "batch/copy_record.h"
#include "platform/file_note.h"
#include "trelvo/engine/settings.h"

namespace trelvo {

struct CopyCheck {
  bool up_to_date = false;
  std::uint64_t copy_size = 0;     // of an up-to-date copy
  std::optional<StaleCopy> stale;  // why a copy that is there is to be made again
};

// The copy at `copy_path` of `input` as a run with `settings` would make it. No copy there (or
// a name that holds a link or a folder) is neither up to date nor stale.
CopyCheck check_copy(const std::string& input, const std::string& copy_path,
                     const CompressSettings& settings);

// The input as it is just before a worker reads it: what its record will hold. Throws
// std::runtime_error.
FileStamp input_stamp(const std::string& input);

// Keeps with the copy at `copy_path` the record that it was made from `input`, stamped as
// `stamp`, with `settings`. `copy_path` is one the caller worked out itself, never a path that a
// worker named; `copy_size` is the size the engine reported, and a copy of another size is not
// the one it made. Throws NotesUnsupported, or std::runtime_error.
void record_copy(const std::string& copy_path, const std::string& input, const FileStamp& stamp,
                 const CompressSettings& settings, std::uint64_t copy_size);

}  // namespace trelvo

#endif  // TRELVO_BATCH_UP_TO_DATE_H_
