// The worker that draws for the compare view: its frames, a drawing through the real confined
// worker, and a worker that crashes or never answers, which must fail the drawing and not hold
// the caller.
#include "batch/preview_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/file_io.h"
#include "platform/sandbox.h"
#include "protocol/worker_protocol.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"

namespace trelvo {
namespace {

const std::string PHOTO = "/usr/share/backgrounds/mate/nature/Garden.jpg";

// Turns a drawing's outcome into text: the message of the error thrown, or "drawn" when there was
// none. An exception that is not a runtime_error passes through and fails the test.
std::string failure_of(PreviewWorker& worker, const std::string& path) {
  try {
    worker.draw(path, {});
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "drawn";
}

// A stand-in for the worker program: a shell script with `body`.
std::string script(const testing::TempDir& dir, const std::string& body) {
  const std::string path = dir.file("worker.sh");
  write_file(path, "#!/bin/sh\n" + body + "\n");
  // The script is started as a program, so it needs the execute permission.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

TEST(PreviewFrames, CarryADrawingWholeAndRefuseOneThatDoesNotFillItsSize) {
  PreviewRequest request;
  request.name = "album.pdf";
  request.ask.index = 3;
  request.ask.part = "ppt/media/image2.jpg";
  request.ask.width = 640;
  request.ask.height = 480;
  FrameReader reader;
  reader.feed(encode_preview_request(request));
  // One reader serves both frames: this one is taken out before the answer's is fed.
  const PreviewRequest read = decode_preview_request(reader.next()->payload);
  EXPECT_EQ(read.name, request.name);
  EXPECT_EQ(read.ask.index, 3u);
  EXPECT_EQ(read.ask.part, request.ask.part);
  EXPECT_EQ(read.ask.width, 640);
  EXPECT_EQ(read.ask.height, 480);

  PreviewAnswer answer;
  answer.preview.count = 2;
  // Two by one pixels of three bytes each make the six samples.
  answer.preview.pixels = {2, 1, {1, 2, 3, 4, 5, 6}};
  answer.preview.shrunk_from = 6000;
  reader.feed(encode_preview_answer(answer));
  const PreviewAnswer back = decode_preview_answer(reader.next()->payload);
  EXPECT_FALSE(back.error);
  EXPECT_EQ(back.preview.count, 2u);
  EXPECT_EQ(back.preview.pixels.rgb, answer.preview.pixels.rgb);
  EXPECT_EQ(back.preview.shrunk_from, 6000);

  // Three by one pixels would need nine samples, and there are still six.
  answer.preview.pixels.width = 3;
  const std::string short_samples = encode_preview_answer(answer);
  // The first five bytes are the frame's type and its four-byte length; the decoder takes just the
  // payload after them.
  EXPECT_THROW(decode_preview_answer(std::string_view(short_samples).substr(5)), ProtocolError);
  request.ask.width = PREVIEW_MOST_SIDE + 1;
  const std::string too_wide = encode_preview_request(request);
  EXPECT_THROW(decode_preview_request(std::string_view(too_wide).substr(5)), ProtocolError);
}

TEST(PreviewWorker, DrawsThroughTheConfinedWorkerAndSaysWhyAFileIsNotDrawn) {
  const testing::TempDir dir;
  const std::string photo = dir.file("photo.jpg");
  write_file(photo, read_file(PHOTO));
  const std::string damaged = dir.file("damaged.png");
  // The first 3000 bytes of a JPEG under a PNG's name: a file that exists and can be opened but
  // not drawn.
  write_file(damaged, read_file(photo).substr(0, 3000));
  PreviewWorker worker(TRELVO_WORKER_PROGRAM);
  const Preview drawn = worker.draw(photo, {});
  // The default request sets no size, and the photo comes back at 2560 by 1600.
  EXPECT_EQ(drawn.pixels.width, 2560);
  EXPECT_EQ(drawn.pixels.height, 1600);
  // A file that cannot be drawn leaves the worker serving.
  EXPECT_NE(failure_of(worker, damaged), "drawn");
  EXPECT_NE(failure_of(worker, dir.file("missing.jpg")).find("missing.jpg"), std::string::npos);
  EXPECT_EQ(worker.draw(photo, {}).pixels.width, 2560);
}

TEST(PreviewWorker, SaysWhyItsWorkerIsNotConfinedWhenItIsNot) {
  const testing::TempDir dir;
  const std::string photo = dir.file("photo.jpg");
  write_file(photo, read_file(PHOTO));
  ::setenv(NO_SANDBOX_VARIABLE, "1", 1);
  // The variable stays set until the drawing is done, and is removed before the check so that
  // later tests in this process run confined.
  PreviewWorker worker(TRELVO_WORKER_PROGRAM);
  worker.draw(photo, {});
  ::unsetenv(NO_SANDBOX_VARIABLE);
  EXPECT_FALSE(worker.unconfined().empty());
}

TEST(PreviewWorker, AWorkerThatCrashesFailsTheDrawingAndAFreshOneFollows) {
  const testing::TempDir dir;
  const std::string photo = dir.file("photo.jpg");
  write_file(photo, read_file(PHOTO));
  // $$ is the shell's own process id, so the worker ends by a real segmentation fault.
  PreviewWorker worker(script(dir, "kill -SEGV $$"));
  // The second attempt gets the crash message again, which takes a newly started worker.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(failure_of(worker, photo), "the image library crashed while reading this file");
  }
}

TEST(PreviewWorker, StopEndsADrawingThatWaitsForASilentWorker) {
  const testing::TempDir dir;
  const std::string photo = dir.file("photo.jpg");
  write_file(photo, read_file(PHOTO));
  // exec puts sleep in the shell's place, so ending the worker leaves no child behind.
  PreviewWorker worker(script(dir, "exec sleep 60"));
  const auto began = std::chrono::steady_clock::now();
  // The 300 ms let the drawing begin and wait before it is stopped from this other thread.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    worker.stop();
  });
  EXPECT_EQ(failure_of(worker, photo), "The drawing was stopped");
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  // Stopping lasts: a drawing asked for afterwards fails with the same words.
  EXPECT_EQ(failure_of(worker, photo), "The drawing was stopped");
}

}  // namespace
}  // namespace trelvo
