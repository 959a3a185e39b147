// Where the libraries under the engine say what they would print on standard error. A worker's
// standard error is the terminal of the command line that started it, so none of it is printed:
// GLib's log, where libvips, GObject and the decoders that libvips drives write their warnings, is
// gathered for the file's log, and libtiff's warnings become libvips errors, so that a TIFF read
// with them fails as damaged data like any decoder's error.
#ifndef TRELVO_ENGINE_LIBRARY_MESSAGES_H_
#define TRELVO_ENGINE_LIBRARY_MESSAGES_H_

#include <string>
#include <string_view>

namespace trelvo {

// Installs the handlers. Called once, by ensure_vips_started after libvips has installed its own.
void capture_library_messages();

// The warnings that GLib's log gathered since the last call, each text once, joined with "; ";
// empty when there were none. A worker compresses one file at a time, so what it gathered while a
// file ran is that file's.
std::string take_library_messages();

// Adds one library's message, as the GLib handler does, for a library that has no log of its own
// (libjpeg under MuPDF).
void add_library_message(std::string_view message);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_LIBRARY_MESSAGES_H_
