// libjpeg prints its warnings ("Corrupt JPEG data: premature end of data segment") on standard
// error through the default output_message of jpeg_std_error, which MuPDF's JPEG decoder keeps:
// it replaces only error_exit. A worker's standard error is the terminal of the command line that
// started it, so this program's own jpeg_std_error, which the dynamic linker finds before
// libjpeg's for MuPDF and libvips alike, gives every error manager an output_message that puts the
// text into the file's log. libvips sets an output_message of its own afterwards, as before.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "pdf/jpeg_messages.h"
#include "picture/library_messages.h"

namespace {

using StdError = jpeg_error_mgr* (*)(jpeg_error_mgr*);

void into_file_log(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  trelvo::add_library_message(text);
}

StdError libjpeg_std_error() {
  static const StdError real = reinterpret_cast<StdError>(dlsym(RTLD_NEXT, "jpeg_std_error"));
  return real;
}

}  // namespace

void trelvo::route_jpeg_messages_to_file_log() {}

extern "C" jpeg_error_mgr* jpeg_std_error(jpeg_error_mgr* err) {
  const StdError real = libjpeg_std_error();
  if (real == nullptr) std::abort();
  jpeg_error_mgr* manager = real(err);
  manager->output_message = into_file_log;
  return manager;
}
