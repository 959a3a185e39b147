/*
 * Turns requests, results and previews into length-prefixed frames and back, and refuses malformed
 * bytes with ProtocolError. On the way out, the put_ helpers append fields to a payload, which
 * encode_frame wraps with its kind and length. On the way in, FrameReader cuts the stream into
 * frames, and the decode functions walk each payload with a PayloadReader. Fields carry no names
 * or tags, so an encoder and its decoder must list the same fields in the same order. Only
 * FrameReader keeps state between calls: after each feed(), call next() until it returns nothing.
 */
#include "protocol/worker_protocol.h"

#include <algorithm>

namespace trelvo {
namespace {

constexpr std::size_t HEADER_SIZE = 5;

// Shifting makes the byte order independent of the machine: 300 (0x012C) is written as 2C 01 00
// 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_flag(std::string& out, bool v) { out.push_back(v ? '\1' : '\0'); }

void put_text(std::string& out, std::string_view text) {
  // The limit also keeps the cast to 32 bits below from losing anything. encode_frame checks the
  // payload as a whole again.
  if (text.size() > MAX_FRAME_PAYLOAD) throw ProtocolError("text too long for a frame");
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

// Reads the fields of one payload in order; every read checks what is left.
class PayloadReader {
 public:
  // Keeps only a view, so the payload must outlive the reader.
  explicit PayloadReader(std::string_view payload) : rest_(payload) {}

  std::uint64_t number(int bytes) {
    const std::string_view raw = take(static_cast<std::size_t>(bytes));
    std::uint64_t v = 0;
    // Goes from the last byte to the first, so 2C 01 00 00 builds up 0, 0, 1, then 0x012C. The
    // cast to unsigned char matters: a byte of 0x80 or more could otherwise be sign-extended and
    // spoil the higher bits.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(raw[i]);
    return v;
  }
  std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::uint64_t u64() { return number(8); }
  bool flag() {
    const char c = take(1)[0];
    if (c != '\0' && c != '\1') throw ProtocolError("a flag is neither 0 nor 1");
    return c == '\1';
  }
  std::string text() {
    const std::uint32_t size = u32();
    // take() compares the announced size with what is left before the copy is made, so a false
    // length throws instead of allocating.
    return std::string(take(size));
  }
  void finish() const {
    if (!rest_.empty()) throw ProtocolError("a frame carries bytes after its fields");
  }

 private:
  std::string_view take(std::size_t n) {
    if (rest_.size() < n) throw ProtocolError("a frame ends inside its fields");
    const std::string_view taken = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return taken;
  }
  std::string_view rest_;
};

// The settings value whole, field by field in its declared order: a new setting is added here and
// nowhere else on its way to the worker.
void put_settings(std::string& out, const CompressSettings& settings) {
  put_u32(out, static_cast<std::uint32_t>(settings.quality));
  put_u32(out, static_cast<std::uint32_t>(settings.max_size));
  put_flag(out, settings.never_larger);
  put_flag(out, settings.keep_dates);
  put_u64(out, settings.target_size);
  put_flag(out, settings.strip_private);
  put_u32(out, static_cast<std::uint32_t>(settings.fit_dpi));
  put_flag(out, settings.keep_metadata);
  put_flag(out, settings.deep);
  put_flag(out, settings.convert_photos);
}

// Must mirror put_settings line by line. Two neighbouring flags read in the wrong order would
// still decode without an error.
CompressSettings settings_from(PayloadReader& in) {
  CompressSettings settings;
  settings.quality = in.i32();
  settings.max_size = in.i32();
  settings.never_larger = in.flag();
  settings.keep_dates = in.flag();
  settings.target_size = in.u64();
  settings.strip_private = in.flag();
  settings.fit_dpi = in.i32();
  settings.keep_metadata = in.flag();
  settings.deep = in.flag();
  settings.convert_photos = in.flag();
  return settings;
}

std::uint32_t preview_side(PayloadReader& in) {
  const std::uint32_t side = in.u32();
  // The comparison is unsigned, so a negative side sent as u32 looks huge and is refused, and what
  // passes fits an int.
  if (side > static_cast<std::uint32_t>(PREVIEW_MOST_SIDE)) {
    throw ProtocolError("a drawing's side is out of range");
  }
  return side;
}

bool is_known_kind(char c) {
  // There is no default case, so a compiler that warns about unhandled enumerators points here
  // when a kind is added. A kind left out would be refused by FrameReader::next().
  switch (static_cast<FrameKind>(c)) {
    case FrameKind::kCompress:
    case FrameKind::kLog:
    case FrameKind::kResult:
    case FrameKind::kOutOfMemory:
    case FrameKind::kCannotStart:
    case FrameKind::kReady:
    case FrameKind::kPreview:
    case FrameKind::kPicture:
      return true;
  }
  return false;
}

}  // namespace

std::string encode_frame(FrameKind kind, std::string_view payload) {
  if (payload.size() > MAX_FRAME_PAYLOAD) throw ProtocolError("frame too long");
  std::string out;
  out.reserve(HEADER_SIZE + payload.size());
  out.push_back(static_cast<char>(kind));
  put_u32(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

std::string encode_compress_request(const CompressRequest& request) {
  std::string payload;
  put_text(payload, request.path);
  put_settings(payload, request.settings);
  put_u32(payload, static_cast<std::uint32_t>(request.threads));
  put_text(payload, request.output);
  put_text(payload, request.target);
  return encode_frame(FrameKind::kCompress, payload);
}

std::string encode_text_frame(FrameKind kind, std::string_view text) {
  std::string payload;
  put_text(payload, text);
  return encode_frame(kind, payload);
}

std::string encode_result(const CompressionResult& result) {
  std::string payload;
  put_flag(payload, result.success);
  put_u64(payload, result.orig_size);
  put_u64(payload, result.new_size);
  // An optional field is sent as a flag and then a value, empty or zero when absent. The layout
  // stays the same either way, and the flag tells an empty text from a missing one.
  put_flag(payload, result.output.has_value());
  put_text(payload, result.output.value_or(""));
  put_flag(payload, result.error.has_value());
  put_text(payload, result.error.value_or(""));
  put_flag(payload, result.kept_original);
  put_flag(payload, result.target_missed_by.has_value());
  put_u64(payload, result.target_missed_by.value_or(0));
  return encode_frame(FrameKind::kResult, payload);
}

CompressRequest decode_compress_request(std::string_view payload) {
  PayloadReader in(payload);
  CompressRequest request;
  request.path = in.text();
  request.settings = settings_from(in);
  request.threads = in.i32();
  request.output = in.text();
  request.target = in.text();
  in.finish();
  // The parser accepts any 32-bit number, so the range is checked here, before the count reaches
  // anything that starts threads.
  if (request.threads < 1 || request.threads > MAX_FILE_THREADS) {
    throw ProtocolError("a request's thread count is out of range");
  }
  return request;
}

std::string decode_text(std::string_view payload) {
  PayloadReader in(payload);
  std::string text = in.text();
  in.finish();
  return text;
}

CompressionResult decode_result(std::string_view payload) {
  PayloadReader in(payload);
  CompressionResult result;
  result.success = in.flag();
  result.orig_size = in.u64();
  result.new_size = in.u64();
  const bool has_output = in.flag();
  // The text is read even when its flag is 0, because the reader must move past it to reach the
  // next field.
  std::string output = in.text();
  if (has_output) result.output = std::move(output);
  const bool has_error = in.flag();
  std::string error = in.text();
  if (has_error) result.error = std::move(error);
  result.kept_original = in.flag();
  const bool has_target = in.flag();
  const std::uint64_t missed_by = in.u64();
  if (has_target) result.target_missed_by = missed_by;
  in.finish();
  return result;
}

std::string encode_preview_request(const PreviewRequest& request) {
  std::string payload;
  put_text(payload, request.name);
  put_u32(payload, static_cast<std::uint32_t>(request.ask.index));
  put_text(payload, request.ask.part);
  put_u32(payload, static_cast<std::uint32_t>(request.ask.width));
  put_u32(payload, static_cast<std::uint32_t>(request.ask.height));
  return encode_frame(FrameKind::kPreview, payload);
}

std::string encode_preview_answer(const PreviewAnswer& answer) {
  const PreviewPixels& pixels = answer.preview.pixels;
  std::string payload;
  // The fixed fields take 29 bytes (one flag and seven 4-byte numbers or lengths), which leaves 35
  // for the error and part texts before the string has to grow.
  payload.reserve(pixels.rgb.size() + 64);
  put_flag(payload, !answer.error.has_value());
  put_text(payload, answer.error.value_or(""));
  put_u32(payload, static_cast<std::uint32_t>(answer.preview.count));
  put_text(payload, answer.preview.part);
  put_u32(payload, static_cast<std::uint32_t>(pixels.width));
  put_u32(payload, static_cast<std::uint32_t>(pixels.height));
  // The samples travel as a text, so they count towards MAX_FRAME_PAYLOAD, and a drawing beyond it
  // throws here.
  put_text(payload,
           std::string_view(reinterpret_cast<const char*>(pixels.rgb.data()), pixels.rgb.size()));
  put_u32(payload, static_cast<std::uint32_t>(answer.preview.shrunk_from));
  return encode_frame(FrameKind::kPicture, payload);
}

PreviewRequest decode_preview_request(std::string_view payload) {
  PayloadReader in(payload);
  PreviewRequest request;
  request.name = in.text();
  request.ask.index = in.u32();
  request.ask.part = in.text();
  request.ask.width = static_cast<int>(preview_side(in));
  request.ask.height = static_cast<int>(preview_side(in));
  in.finish();
  return request;
}

PreviewAnswer decode_preview_answer(std::string_view payload) {
  PayloadReader in(payload);
  PreviewAnswer answer;
  const bool success = in.flag();
  std::string error = in.text();
  // The flag decides, not the text: a failure with an empty message still sets `error`.
  if (!success) answer.error = std::move(error);
  answer.preview.count = in.u32();
  answer.preview.part = in.text();
  PreviewPixels& pixels = answer.preview.pixels;
  pixels.width = static_cast<int>(preview_side(in));
  pixels.height = static_cast<int>(preview_side(in));
  const std::string samples = in.text();
  // Capped before the cast so that a large number cannot turn negative.
  answer.preview.shrunk_from = static_cast<int>(std::min<std::uint32_t>(in.u32(), INT32_MAX));
  in.finish();
  // Three bytes per pixel: 200 by 100 needs exactly 60000. The cast makes the whole product a
  // size_t. An answer without a drawing passes with a zero side and no samples.
  if (samples.size() != static_cast<std::size_t>(pixels.width) * pixels.height * 3) {
    throw ProtocolError("a drawing's samples do not fill its size");
  }
  pixels.rgb.assign(samples.begin(), samples.end());
  return answer;
}

void FrameReader::feed(std::string_view bytes) {
  // Drop what was handed out before growing, so the buffer stays about one frame long.
  if (consumed_ > 0) {
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  buffer_.append(bytes);
}

// Nothing is consumed until a whole frame is there, so a call that returns nothing can be repeated
// after more bytes. After a throw the position has not moved either, so later calls throw again.
std::optional<Frame> FrameReader::next() {
  const std::string_view rest = std::string_view(buffer_).substr(consumed_);
  if (rest.empty()) return std::nullopt;
  // Checked as soon as one byte is there, so a stream that has lost its framing fails at once
  // instead of waiting for a length.
  if (!is_known_kind(rest[0])) throw ProtocolError("a frame of unknown kind arrived");
  if (rest.size() < HEADER_SIZE) return std::nullopt;
  PayloadReader header(rest.substr(1, 4));
  const std::uint32_t size = header.u32();
  // Refused before waiting for the payload, or a false length would let the buffer grow towards
  // it.
  if (size > MAX_FRAME_PAYLOAD) throw ProtocolError("a frame is longer than allowed");
  if (rest.size() < HEADER_SIZE + size) return std::nullopt;
  // The payload is copied out, so the frame stays valid when feed() erases the buffer.
  Frame frame{static_cast<FrameKind>(rest[0]), std::string(rest.substr(HEADER_SIZE, size))};
  consumed_ += HEADER_SIZE + size;
  return frame;
}

}  // namespace trelvo
