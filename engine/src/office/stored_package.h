// An Office package whose entries keep their stored data, but for the parts that name people and
// the pictures that hold private metadata: what stands in for a copy that is not smaller when
// private metadata are to be gone.
#ifndef TRELVO_ENGINE_STORED_PACKAGE_H_
#define TRELVO_ENGINE_STORED_PACKAGE_H_

#include <string>

#include "platform/file_io.h"
#include "trelvo/engine/kinds.h"

namespace trelvo {

// Writes at `output` the package `input`, which the Office route has read whole, with each
// entry's data as stored (see copy_stored_entry) but for the property parts, which lose the
// fields that name people, and for those of the kind's media pictures that hold private metadata,
// which lose their private segments (see without_private_segments): these are coded anew. Throws
// ImageError naming a picture whose metadata cannot be removed so.
void write_stored_package(const ReadSource& input, const std::string& output, const FileKind& kind);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_STORED_PACKAGE_H_
