// Files whose headers or directories promise far more than their data hold, each run in a worker
// under a memory limit well below what the promise would take: every one ends with a copy or a
// clear refusal, never with the worker ended for its memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <vips/vips8>

#include "batch/batch_run.h"
#include "tests/engine/office_zip_fixture.h"
#include "tests/engine/pdf_fixtures.h"
#include "tests/support/fixtures.h"

namespace trelvo {
namespace {

using testing::TempDir;
using vips::VImage;

// Each row holds a recipe that builds one file in a temporary folder, the worker's memory limit,
// and the text expected in either the error or the log. The test runs that file through a BatchRun
// with a single worker and gathers the outcome in a ResultSink. Most recipes encode a valid small
// picture or package first and then overwrite its size fields in place, so that only the claimed
// size is wrong. The folder, the options and the sink are made anew for each row.
constexpr std::uint64_t MiB = 1ull << 20;

// Gathers the log and the result of one file. The mutex guards both while callbacks arrive; the
// test reads them without it, which relies on no callback coming after BatchRun::wait() returns.
class ResultSink : public BatchSink {
 public:
  void file_started(std::size_t) override {}
  void file_report_begins(std::size_t) override {}
  void file_log(std::size_t, const std::string& line) override {
    const std::lock_guard lock(mutex_);
    log += line + "\n";
  }
  void file_finished(std::size_t, const CompressionResult& r) override {
    const std::lock_guard lock(mutex_);
    result = r;
  }
  void batch_finished(const BatchSummary&) override {}

  std::string log;
  CompressionResult result;

 private:
  std::mutex mutex_;
};

// Takes over the caller's reference to the blob. The bytes belong to the blob, so they are copied
// before the reference is dropped.
std::string bytes_of(VipsBlob* blob) {
  std::size_t size = 0;
  const void* data = vips_blob_get(blob, &size);
  std::string out(static_cast<const char*>(data), size);
  vips_area_unref(VIPS_AREA(blob));
  return out;
}

// Overwrites `width` bytes from `at`, highest byte first, without growing the string, so the range
// must already exist. 16384 is 0x4000: width 2 writes 40 00, width 4 writes 00 00 40 00.
void put_be(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) {
    bytes[at + static_cast<std::size_t>(i)] =
        static_cast<char>(value >> (8 * (width - 1 - i)) & 0xFF);
  }
}

std::string be32(std::uint32_t value) {
  std::string out(4, '\0');
  put_be(out, 0, value, 4);
  return out;
}

// A JBIG2 segment of page 1 that refers to no other segment.
std::string jbig2_segment(std::uint32_t number, int type, const std::string& data) {
  // The zero is added as a char, since an empty string literal would add no byte. The header comes
  // to 11 bytes: number 4, type 1, reference count 1, page 1, data length 4.
  return be32(number) + static_cast<char>(type) + '\0' + '\1' +
         be32(static_cast<std::uint32_t>(data.size())) + data;
}

// The data must already be coded as the /Filter in `dict` says.
std::string pdf_with_image(const TempDir& dir, const std::string& name, const std::string& dict,
                           const std::string& data) {
  testing::PdfBuilder pdf;
  pdf.add_image_page(pdf.add_stream(
      "<< /Type /XObject /Subtype /Image /BitsPerComponent 8 " + dict + " >>", data));
  const std::string path = dir.file(name);
  pdf.save(path);
  return path;
}

testing::ZipItem entry(std::string name, std::string data, std::uint64_t zeros = 0) {
  testing::ZipItem item;
  item.name = std::move(name);
  item.data = std::move(data);
  item.zeros = zeros;
  return item;
}

std::string picture_file(const TempDir& dir, const std::string& name, std::string bytes) {
  const std::string path = dir.file(name);
  testing::write_bytes(path, bytes);
  return path;
}

// Exactly one of `error` and `log` is set: the test searches for `log` whenever `error` is null,
// so both must not be null.
struct Row {
  const char* name;
  std::uint64_t worker_limit;
  std::function<std::string(const TempDir&)> make;
  const char* error;  // nullptr: the copy is made
  const char* log;    // what the copy's log must say
};

std::vector<Row> rows() {
  return {
      {"Flate samples declared far beyond what their data inflate to", 384 * MiB,
       [](const TempDir& dir) {
         // 768 MiB of declared samples behind the Flate data of 4 KiB.
         const std::string zeros(4096, '\0');
         uLongf size = compressBound(static_cast<uLong>(zeros.size()));
         std::string data(size, '\0');
         // compress() replaces the upper bound in `size` with the length really written; the
         // resize after it cuts off the unused tail.
         compress(reinterpret_cast<Bytef*>(data.data()), &size,
                  reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uLong>(zeros.size()));
         data.resize(size);
         return pdf_with_image(dir, "flate.pdf",
                               "/Width 16384 /Height 16384 /ColorSpace /DeviceRGB "
                               "/Filter /FlateDecode",
                               data);
       },
       nullptr, "needs more than the 640 MiB of memory that the PDF library may hold"},
      {"JBIG2 page far larger than its dictionary says", 384 * MiB,
       [](const TempDir& dir) {
         // A page of 965 MiB, which MuPDF may not hold.
         const std::uint32_t side = 90000;
         // Page information of 19 bytes: width, height, two resolutions left at 0, one byte of
         // flags and two of striping. At one bit a pixel, 90000 x 90000 / 8 is 1,012,500,000
         // bytes.
         const std::string info =
             be32(side) + be32(side) + be32(0) + be32(0) + std::string(3, '\0');
         // An immediate generic region over the whole page, MMR coded, with a few bytes of data.
         const std::string region =
             be32(side) + be32(side) + be32(0) + be32(0) + '\0' + '\1' + std::string(64, '\0');
         // The dictionary says 1 x 1, so the page's size shows only in the JBIG2 data: page
         // information (48), the region (38), end of page (49).
         return pdf_with_image(
             dir, "jbig2.pdf",
             "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 "
             "/Filter /JBIG2Decode",
             jbig2_segment(0, 48, info) + jbig2_segment(1, 38, region) + jbig2_segment(2, 49, ""));
       },
       nullptr, "needs more than the 640 MiB of memory that the PDF library may hold"},
      {"JPEG 2000 whose header claims 16384 x 16384 pixels", 384 * MiB,
       [](const TempDir& dir) {
         std::string jp2 =
             bytes_of(VImage::black(64, 64, VImage::option()->set("bands", 3)).jp2ksave_buffer());
         const std::size_t ihdr = jp2.find("ihdr");
         // The size stands in two places: height and width in the ihdr box, and the codestream's
         // SIZ marker. There the tile size (24, 28) is raised along with the image size (8, 12),
         // which keeps the picture a single tile.
         const std::size_t siz = jp2.find("\xFF\x4F\xFF\x51");
         for (const std::size_t at : {ihdr + 4, ihdr + 8, siz + 8, siz + 12, siz + 24, siz + 28})
           put_be(jp2, at, 16384, 4);
         return pdf_with_image(
             dir, "jpx.pdf", "/Width 64 /Height 64 /ColorSpace /DeviceRGB /Filter /JPXDecode", jp2);
       },
       nullptr, "its JPEG 2000 data of 16384 x 16384 pixels would hold 3840 MiB"},
      {"progressive JPEG whose frame claims 16384 x 16384 pixels", 384 * MiB,
       [](const TempDir& dir) {
         // Interlacing makes the frame progressive, marked FF C2. At Q 90 libvips keeps colour at
         // full resolution, so three bands of two-byte coefficients take 6 bytes a pixel: 1536 MiB
         // for 16384 x 16384.
         std::string jpeg =
             bytes_of(VImage::black(64, 64, VImage::option()->set("bands", 3))
                          .jpegsave_buffer(VImage::option()->set("interlace", true)->set("Q", 90)));
         const std::size_t sof = jpeg.find("\xFF\xC2");
         // After the marker come two bytes of length and one of precision, then height and width
         // in two bytes each.
         put_be(jpeg, sof + 5, 16384, 2);
         put_be(jpeg, sof + 7, 16384, 2);
         return picture_file(dir, "progressive.jpg", jpeg);
       },
       "decoding a progressive JPEG of 16384 x 16384 pixels would hold 1536 MiB", nullptr},
      {"interlaced PNG whose header claims 16384 x 16384 pixels", 384 * MiB,
       [](const TempDir& dir) {
         std::string png = bytes_of(VImage::black(64, 64, VImage::option()->set("bands", 3))
                                        .pngsave_buffer(VImage::option()->set("interlace", true)));
         // The signature, chunk length and chunk type fill the first 16 bytes; width and height
         // follow. Three bytes a pixel give the 768 MiB in the message.
         put_be(png, 16, 16384, 4);
         put_be(png, 20, 16384, 4);
         return picture_file(dir, "interlaced.png", png);
       },
       "decoding an interlaced PNG of 16384 x 16384 pixels would hold 768 MiB", nullptr},
      {"package of three pictures with 128 MiB of padding behind each", 384 * MiB,
       [](const TempDir& dir) {
         const std::string path = dir.file("padded.docx");
         // The padding adds up to 3 x 128 = 384 MiB, the whole limit, so the pictures cannot all
         // be held unpacked at once.
         std::vector<testing::ZipItem> items{entry("word/document.xml", "<w:document/>")};
         for (const char* name : {"image1.png", "image2.png", "image3.png"}) {
           items.push_back(
               entry(std::string("word/media/") + name, testing::png_bytes(64, 48, 3), 128 * MiB));
         }
         testing::write_zip(path, items);
         return path;
       },
       nullptr, "image3.png: reduced"},
      {"package whose directory claims a 250 MiB picture", 192 * MiB,
       [](const TempDir& dir) {
         const std::string path = dir.file("claims.docx");
         testing::write_zip(path, {entry("word/document.xml", "<w:document/>"),
                                   entry("word/media/image1.png", testing::png_bytes(64, 48, 3))});
         std::string zip = testing::read_bytes(path);
         // Both headers get the same false size, so they still agree with each other; 250 MiB is
         // above this row's limit of 192 MiB.
         testing::patch_both_headers(zip, "word/media/image1.png",
                                     testing::HeaderField::kUncompressedSize, 250 * MiB);
         testing::write_bytes(path, zip);
         return path;
       },
       "Entry 'word/media/image1.png' is damaged: its data ends after", nullptr},
  };
}

// AddressSanitizer's shadow memory and its quarantine of freed blocks count in a worker's resident
// memory: under it the limits are loosened by this much, which leaves every refusal to the checks.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t SANITIZER_MEMORY_FACTOR = 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature check has an #if of its own because a preprocessor without __has_feature could not
// parse it, even behind defined().
constexpr std::uint64_t SANITIZER_MEMORY_FACTOR = 3;
#else
constexpr std::uint64_t SANITIZER_MEMORY_FACTOR = 1;
#endif
#else
constexpr std::uint64_t SANITIZER_MEMORY_FACTOR = 1;
#endif

TEST(MemoryBound, EachFileEndsWithACopyOrAClearRefusalUnderTheWorkersLimit) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    const TempDir dir;
    const std::vector<std::string> files{row.make(dir)};
    BatchOptions options;
    options.workers = 1;
    options.worker_program = TRELVO_WORKER_PROGRAM;
    options.worker_memory_limit = row.worker_limit * SANITIZER_MEMORY_FACTOR;
    // Declared before the run, which reports to it, so it is destroyed after the run.
    ResultSink sink;
    BatchRun run(files, {60, 1280}, options, sink);
    run.start();
    run.wait();
    if (row.error == nullptr) {
      EXPECT_TRUE(sink.result.success) << sink.result.error.value_or("");
      EXPECT_NE(sink.log.find(row.log), std::string::npos) << sink.log;
    } else {
      // ASSERT, because the next line dereferences the error; a failure here also ends the test
      // before the remaining rows.
      ASSERT_TRUE(sink.result.error.has_value());
      EXPECT_NE(sink.result.error->find(row.error), std::string::npos) << *sink.result.error;
    }
  }
}

}  // namespace
}  // namespace trelvo
