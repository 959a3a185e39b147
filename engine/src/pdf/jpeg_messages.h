// libjpeg's warnings under MuPDF go into the file's log, never onto standard error.
#ifndef TRELVO_ENGINE_PDF_JPEG_MESSAGES_H_
#define TRELVO_ENGINE_PDF_JPEG_MESSAGES_H_

namespace trelvo {

// Nothing to do at run time: calling it from the MuPDF boundary links this program's own
// jpeg_std_error in, ahead of libjpeg's.
#ifdef _WIN32
inline void route_jpeg_messages_to_file_log() {}
#else
void route_jpeg_messages_to_file_log();
#endif

}  // namespace trelvo

#endif  // TRELVO_ENGINE_PDF_JPEG_MESSAGES_H_
