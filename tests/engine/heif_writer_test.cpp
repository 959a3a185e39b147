// HEIF copies written through libheif: what they keep of their source, and the threads x265
// may take.
#include "picture/heif_writer.h"

#include <atomic>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "picture/vips_call.h"
#include "tests/support/fixtures.h"
#include "tests/support/judges.h"
#include "tests/support/single_file.h"
#include "trelvo/engine/compress.h"

namespace trelvo {
namespace {

using testing::read_bytes;
using testing::TempDir;
using vips::VImage;

TEST(HeifCopy, SameBytesWhateverTheThreadsWithTheProfileAndNoExif) {
  const struct {
    const char* name;
    std::string make;  // ImageMagick's or libvips' command line, without the target
  } rows[] = {
      {"camera photo with profile and EXIF",
       "vips copy '" + testing::fixture("jpeg/Landscape_6.jpg") + "'"},
      {"ImageMagick's", "convert '" + testing::fixture("jpeg/empty_gps_ifd.jpg") + "' -quality 90"},
      {"alpha", "vips copy '" + testing::fixture("png/basn6a08.png") + "'"},
      {"grey", "convert -size 96x64 gradient:black-white -colorspace gray"},
  };
  TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir.file("picture.heic");
    ASSERT_EQ(std::system((row.make + " '" + path + "'").c_str()), 0);
    std::string copies[2];
    for (int i = 0; i < 2; ++i) {
      const CompressionResult r = compress_single_file(path, 60, 0, {}, i == 0 ? 1 : 4);
      ASSERT_TRUE(r.success) << r.error.value_or("");
      copies[i] = read_bytes(*r.output);
    }
    EXPECT_EQ(copies[0], copies[1]) << "the copy depends on the number of threads";
    EXPECT_EQ(copies[0].find("Exif"), std::string::npos);
    const std::vector<testing::PictureFacts> facts =
        testing::picture_facts({path, dir.file("picture_compressed.heic")});
    const testing::PictureFacts& source = facts[0];
    const testing::PictureFacts& copy = facts[1];
    ASSERT_TRUE(copy.read);
    EXPECT_EQ(copy.format, "HEIF");
    EXPECT_EQ(copy.bands, source.bands == 1 ? 3 : source.bands);
    EXPECT_EQ(copy.icc, source.icc);
    if (row.name == std::string_view("camera photo with profile and EXIF")) {
      EXPECT_FALSE(source.icc.empty());
    }
  }
}

TEST(HeifCopy, PicturesOfOtherLayoutsAreRefusedBeforeAnyPixelIsCopied) {
  const VImage rgb = testing::photo_like(64, 48);
  for (const VImage& other :
       {rgb.extract_band(0), rgb.bandjoin(rgb), rgb.cast(VIPS_FORMAT_USHORT)}) {
    EXPECT_THROW(heif_file(other, 60, 1), ImageError);
  }
}

int threads_of_this_process() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "Threads:") {
      int count = 0;
      status >> count;
      return count;
    }
  }
  return 0;
}

// x265's own pool would otherwise hold a thread for every core of the machine, whatever the
// file was given (on a machine of four cores or fewer this cannot tell the difference).
TEST(HeifCopy, X265StaysWithinTheThreadsItIsGiven) {
  // Pixels already in memory, so that no libvips worker, of which a machine may start one for
  // each of its cores, runs beside the encoder.
  const VImage photo = testing::photo_like(1024, 768).copy_memory();
  // As the worker sets it for a file of one thread: libvips' own pool, which a loaded machine
  // was seen to grow while the encoder ran, is not the encoder's.
  vips_concurrency_set(1);
  ASSERT_FALSE(heif_file(photo, 60, 1).empty());
  std::atomic<bool> done = false;
  std::atomic<int> most = 0;
  std::thread watcher([&] {
    while (!done) {
      most = std::max(most.load(), threads_of_this_process());
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  // The watcher's own count before the encoder starts: a loaded machine may not have run it yet.
  while (most.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const int before = most.load();
  const std::string heif = heif_file(photo, 60, 1);
  done = true;
  watcher.join();
  ASSERT_FALSE(heif.empty());
  // One pool thread, plus x265's frame encoder and lookahead.
  EXPECT_LE(most.load() - before, 4);
}

}  // namespace
}  // namespace trelvo
