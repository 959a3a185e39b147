// The worker conversation's frames: what goes in comes out, whatever the bytes, and a broken
// stream is refused rather than misread.
#include "protocol/worker_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvo {
namespace {

// Joins a request, a log line and two results into one stream, takes it apart again and compares
// field by field. The two results are opposites, one failed and one done, so that optional fields
// are seen both set and absent.
TEST(WorkerProtocol, FramesCarryAnyBytesAndArriveWhateverTheChunks) {
  // The explicit length keeps the zero byte in the middle from ending the path, and \xff is not
  // valid UTF-8, so a codec that treats paths as C strings or as text would change it.
  const std::string odd_path = std::string("/tmp/\xff\n\0ảnh 2.jpg", 18);
  CompressionResult failed;
  // Needs more than 32 bits: cut to 32, the size would read back as 0. The target size and
  // target_missed_by below are chosen above that limit too.
  failed.orig_size = 1ull << 40;
  failed.error = "";  // an empty message is still a message
  CompressionResult done;
  done.success = true;
  done.orig_size = 300;
  done.new_size = 200;
  done.output = odd_path;
  done.kept_original = true;
  done.target_missed_by = 1ull << 33;

  const std::string stream =
      encode_compress_request(
          {.path = odd_path,
           .settings = {60, 1920, true, false, 10ull << 30, true, 150, true, true, true},
           .threads = 13,
           .output = "out/" + odd_path,
           .target = "tmp/" + odd_path}) +
      encode_text_frame(FrameKind::kLog, "   line\r\n") + encode_result(failed) +
      encode_result(done);
  // Byte by byte, the frames come out whole and in order.
  FrameReader reader;
  std::vector<Frame> frames;
  for (const char c : stream) {
    // The view covers a single loop variable, so the reader has to keep the bytes itself between
    // calls. Draining next() after each byte shows that a frame appears once its last byte is in.
    reader.feed(std::string_view(&c, 1));
    while (std::optional<Frame> f = reader.next()) frames.push_back(*f);
  }
  EXPECT_FALSE(reader.has_partial_frame());
  ASSERT_EQ(frames.size(), 4u);
  const CompressRequest request = decode_compress_request(frames[0].payload);
  EXPECT_EQ(request.path, odd_path);
  EXPECT_EQ(request.settings.quality, 60);
  EXPECT_EQ(request.settings.max_size, 1920);
  EXPECT_TRUE(request.settings.never_larger);
  // The one flag sent as false among true ones, so a decoder that mixed up its place with a
  // neighbour's would fail here.
  EXPECT_FALSE(request.settings.keep_dates);
  EXPECT_EQ(request.settings.target_size, 10ull << 30);
  EXPECT_TRUE(request.settings.strip_private);
  EXPECT_EQ(request.settings.fit_dpi, 150);
  EXPECT_TRUE(request.settings.keep_metadata);
  EXPECT_TRUE(request.settings.deep);
  EXPECT_TRUE(request.settings.convert_photos);
  EXPECT_EQ(request.threads, 13);
  EXPECT_EQ(request.output, "out/" + odd_path);
  EXPECT_EQ(request.target, "tmp/" + odd_path);
  EXPECT_EQ(decode_text(frames[1].payload), "   line\r\n");
  const CompressionResult f = decode_result(frames[2].payload);
  EXPECT_FALSE(f.success);
  EXPECT_EQ(f.orig_size, 1ull << 40);
  // The field is an optional, which equals "" only when it holds an empty string; an absent error
  // would fail. The successful result below checks the absent case.
  EXPECT_EQ(f.error, "");
  EXPECT_FALSE(f.output.has_value());
  EXPECT_FALSE(f.kept_original);
  EXPECT_FALSE(f.target_missed_by.has_value());
  const CompressionResult d = decode_result(frames[3].payload);
  EXPECT_TRUE(d.success);
  EXPECT_EQ(d.new_size, 200u);
  EXPECT_EQ(d.output, odd_path);
  EXPECT_TRUE(d.kept_original);
  EXPECT_EQ(d.target_missed_by, 1ull << 33);
  EXPECT_FALSE(d.error.has_value());
}

// Decodes the first frame by its kind and lets ProtocolError through from either the reader or the
// decoder. Needs at least five bytes, the kind and the length, because the payload of a cut frame
// is taken from offset 5. Kinds outside the three below are not decoded, so an unknown one must be
// refused by the reader.
void read_as_the_batch_does(const std::string& bytes) {
  FrameReader reader;
  reader.feed(bytes);
  std::optional<Frame> frame = reader.next();
  // A cut frame waits for its rest; here its fields are read as they came.
  if (!frame) frame = Frame{static_cast<FrameKind>(bytes[0]), bytes.substr(5)};
  if (frame->kind == FrameKind::kResult) decode_result(frame->payload);
  if (frame->kind == FrameKind::kLog) decode_text(frame->payload);
  if (frame->kind == FrameKind::kCompress) decode_compress_request(frame->payload);
}

TEST(WorkerProtocol, BrokenStreamsAreRefused) {
  const std::string result = encode_result(CompressionResult{});
  struct Row {
    const char* name;
    std::string bytes;
  };
  // A frame is a kind letter, a four-byte length with the low byte first, and the payload. In
  // "bytes after the fields" the text's own length says 1 but "ab" follows, leaving one byte over.
  // The flag row keeps kind and length and puts 2 in the first payload byte. The thread rows try 0
  // and one above the maximum.
  const std::vector<Row> rows = {
      {"unknown kind", std::string("Z\0\0\0\0", 5)},
      // A worker names no temporary file for the batch to remove.
      {"temporary file announced", std::string("T\5\0\0\0\1\0\0\0/", 10)},
      {"longer than allowed", std::string("L\xff\xff\xff\x7f", 5)},
      {"result cut short", result.substr(0, 5) + result.substr(5, 3)},
      {"flag neither 0 nor 1", std::string("R") + result.substr(1, 4) + "\2" + result.substr(6)},
      {"bytes after the fields", encode_frame(FrameKind::kLog, std::string("\1\0\0\0ab", 6))},
      {"no threads", encode_compress_request({"a.jpg", {60, 0}, 0, "", ""})},
      {"threads beyond any machine",
       encode_compress_request({"a.jpg", {60, 0}, MAX_FILE_THREADS + 1, "", ""})},
  };
  for (const Row& row : rows) {
    EXPECT_THROW(read_as_the_batch_does(row.bytes), ProtocolError) << row.name;
  }
}

}  // namespace
}  // namespace trelvo
