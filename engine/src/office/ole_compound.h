// OLE compound files: the container of the legacy binary Office formats, in which Office also
// stores an Office Open XML package that has been given a password (encrypted, as the stream
// "EncryptedPackage"). Only the directory and the opening bytes of a stream are read: enough to
// tell these apart from a ZIP package and to read a Word document's header.
#ifndef TRELVO_ENGINE_OLE_COMPOUND_H_
#define TRELVO_ENGINE_OLE_COMPOUND_H_

#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace trelvo {

// Whether a file starting with `head` (8 bytes are enough) is an OLE compound file.
bool is_ole_compound_file(std::string_view head);

// Whether the directory of the compound file at `path` lists a stream or storage of this name.
// A directory that cannot be followed (damaged, cut short) is read as far as it goes; only the
// file's opening can throw.
bool ole_directory_lists(const ReadSource& file, std::u16string_view name);

// The first `count` bytes of the stream of this name in the compound file at `path`, fewer when
// the stream is shorter, and empty when the directory does not list it or its sectors cannot be
// followed. Only the file's opening can throw.
std::string ole_stream_head(const ReadSource& file, std::u16string_view name, std::size_t count);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_OLE_COMPOUND_H_
