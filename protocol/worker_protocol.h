// The conversation between a batch and its trelvo-worker processes.
//
// Streams. On POSIX one end of a Unix stream socket pair is the worker's standard input
// (requests) and output (answers); on Windows two anonymous pipes are. The worker moves its
// standard output to a descriptor of its own and points descriptor 1 at its standard error, so
// that a library's stray prints never break a frame. Its standard error is a pipe on POSIX whose
// lines the batch adds to the log of the worker's file in progress, each after
// WORKER_ERROR_PREFIX (batch/batch_events.h) and cut at a sane length; what the worker wrote
// there before a result is in the log before that file is reported. On Windows its standard
// error goes nowhere.
//
// Frames. Every message is one frame: a kind byte, the payload's length as 4 bytes little-endian,
// then the payload. Inside a payload, a number is 4 (u32, i32) or 8 (u64) bytes little-endian, a
// flag is one byte 0 or 1, and a text is its byte count as u32 followed by its bytes. Texts are
// arbitrary bytes (paths and log lines are UTF-8 but never parsed), so nothing is line-based.
// A frame longer than MAX_FRAME_PAYLOAD, or of a kind not listed here, is a broken conversation.
//
// Requests, parent to worker:
//   'C' compress: text input, the settings (CompressSettings field by field), i32 threads
//       (1..MAX_FILE_THREADS, how many threads this file may use: the image library's
//       concurrency and the pictures the engine re-encodes side by side), text copy, text
//       target. On POSIX two descriptors ride with the frame's first byte (SCM_RIGHTS): the
//       input, open for reading, then the copy's temporary file, open for writing, both opened
//       by the parent; a request without both is a broken conversation. The worker reads and
//       writes only through them, the texts input and copy are only shown (the input's tells the
//       file's kind), and target is empty. On Windows, where no handles are passed yet, target
//       names the parent's temporary file that the worker writes the copy over. The parent alone
//       gives the copy its name. The worker answers with any number of 'L' frames and then
//       exactly one 'R'; then it reads the next request.
//   'V' view: text the file's name (only shown; it tells the kind), u32 index, text part, u32
//       width, u32 height (the PreviewAsk of trelvo/engine/preview.h). On POSIX the file rides
//       with the frame's first byte, open for reading; on Windows the name is opened. The worker
//       answers with exactly one 'P'.
//   End of input: the worker exits with status 0.
//
// Answers, worker to parent:
//   'Y' ready: text, sent once, first, when the worker has started and can take requests: empty
//       when it is confined (platform/sandbox.h), else why it is not.
//   'F' cannot start: text, sent in place of 'Y': why the worker cannot compress anything (HEIF
//       support missing, say); it then exits with WORKER_EXIT_CANNOT_START.
//   'L' log: text, one line the engine logged for the current file, as it is logged.
//   'R' result: flag success, u64 orig_size, u64 new_size, flag has_output, text output,
//       flag has_error, text error, flag kept_original, flag has_target_missed_by, u64
//       target_missed_by (the CompressionResult of the file).
//   'P' picture: flag success, text error, u32 count, text part, u32 width, u32 height, text
//       the RGB samples, u32 shrunk_from (the Preview drawn, or why none was).
//   'M' out of memory, no payload: the worker could not get memory for the current file and
//       exits with WORKER_EXIT_OUT_OF_MEMORY.
// A worker that reads a broken conversation (a frame but 'C' or 'V', a malformed payload, its input
// ending inside a frame) exits with WORKER_EXIT_BROKEN_CONVERSATION.
//
// Arguments of the worker program: --threads N (the threads the image library uses until the
// first request, and what the PNG quantiser's thread pool is sized for) and
// --address-space-limit BYTES (POSIX: the worker applies it to itself), --memory-limit BYTES (the
// resident memory its parent lets it hold for a file, which the engine sizes its pictures'
// read-ahead by); the confinement's
// --write FOLDER (its own temporary folder), --run-programs 1 for a worker that may start the
// system's programs (LibreOffice for .doc files) and --landlock-abi N, the newest Landlock ABI
// it asks for. A worker that runs programs starts itself again inside the box LibreOffice runs
// in, with --in-office-box 1. Its environment sets what the engine's runtime header names for
// its libraries' threads, and the temporary folder variables name its own temporary folder.
#ifndef TRELVO_PROTOCOL_WORKER_PROTOCOL_H_
#define TRELVO_PROTOCOL_WORKER_PROTOCOL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "trelvo/engine/preview.h"
#include "trelvo/engine/result.h"
#include "trelvo/engine/settings.h"

namespace trelvo {

inline constexpr std::size_t MAX_FRAME_PAYLOAD = 64u << 20;
inline constexpr int MAX_FILE_THREADS = 1024;

// Exit statuses of the worker besides 0 (its input ended).
inline constexpr int WORKER_EXIT_CANNOT_START = 2;
inline constexpr int WORKER_EXIT_OUT_OF_MEMORY = 3;
inline constexpr int WORKER_EXIT_BROKEN_CONVERSATION = 4;

enum class FrameKind : char {
  kCompress = 'C',
  kLog = 'L',
  kResult = 'R',
  kOutOfMemory = 'M',
  kCannotStart = 'F',
  kReady = 'Y',
  kPreview = 'V',
  kPicture = 'P',
};

struct Frame {
  FrameKind kind;
  std::string payload;
};

// A conversation that does not follow the format above.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CompressRequest {
  std::string path;  // the input's, as shown
  CompressSettings settings;
  int threads = 1;
  std::string output;  // the copy's, as shown
  std::string target;  // Windows: the parent's temporary file that becomes the copy
  // POSIX, in the worker: the descriptors that came with the request; not part of the frame.
  int input_fd = -1;
  int copy_fd = -1;
};

struct PreviewRequest {
  std::string name;
  PreviewAsk ask;
  // POSIX, in the worker: the file's descriptor that came with the request; not part of the frame.
  int fd = -1;
};

struct PreviewAnswer {
  std::optional<std::string> error;
  Preview preview;
};

// The whole frame, header included, ready to be written.
std::string encode_frame(FrameKind kind, std::string_view payload);
std::string encode_compress_request(const CompressRequest& request);
std::string encode_text_frame(FrameKind kind, std::string_view text);
std::string encode_result(const CompressionResult& result);
std::string encode_preview_request(const PreviewRequest& request);
std::string encode_preview_answer(const PreviewAnswer& answer);

// Payload readers; throw ProtocolError when the payload is short, long or malformed.
CompressRequest decode_compress_request(std::string_view payload);
std::string decode_text(std::string_view payload);
CompressionResult decode_result(std::string_view payload);
PreviewRequest decode_preview_request(std::string_view payload);
PreviewAnswer decode_preview_answer(std::string_view payload);

// Cuts a byte stream into frames as it arrives.
class FrameReader {
 public:
  void feed(std::string_view bytes);
  // The next complete frame, if one has arrived; throws ProtocolError on a broken header.
  std::optional<Frame> next();
  // True when bytes of an unfinished frame are waiting.
  bool has_partial_frame() const { return buffer_.size() > consumed_; }

 private:
  std::string buffer_;
  std::size_t consumed_ = 0;
};

}  // namespace trelvo

#endif  // TRELVO_PROTOCOL_WORKER_PROTOCOL_H_
