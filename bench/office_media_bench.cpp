// The Office route against its pictures alone.
//   office_media_bench make DECK SLIDES PHOTO...   writes a deck with one 4000 x 3000 JPEG per
//                                                  slide, made from the photos in turn
//   office_media_bench pictures DECK QUALITY MAX   re-encodes each media picture alone (decode,
//                                                  fit, encode) and prints the sum of the times
//   office_media_bench package DECK QUALITY MAX [THREADS [LIMIT_MIB]]
//                                                  runs the whole route on THREADS threads
//                                                  (default 1), told LIMIT_MIB of memory as a
//                                                  batch's worker is (default untold), and
//                                                  prints its time
// Peak memory: run the last two under /usr/bin/time -v.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <vips/vips8>

#include "office/route.h"
#include "office/zip_archive.h"
#include "picture/picture.h"
#include "picture/picture_encoders.h"
#include "picture/picture_fitting.h"
#include "trelvo/engine/runtime.h"
#include "trelvo/engine/settings.h"

namespace {

using trelvo::ZipEntryHeader;
using Clock = std::chrono::steady_clock;

// make() stores its pictures under this prefix and pictures() selects entries by it, so the two
// must agree.
constexpr const char* MEDIA_PREFIX = "ppt/media/";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The size is announced before the data is written, so an entry's contents must be complete in
// memory first.
void add_entry(trelvo::ZipWriter& writer, const std::string& name, const std::string& data) {
  ZipEntryHeader header;
  header.name = name;
  // Packed DOS form: years since 1980 from bit 25, month from bit 21, day from bit 16, hour from
  // bit 11. Being fixed, it keeps the clock out of the deck.
  header.dos_date_time = (45u << 25 | 3u << 21 | 14u << 16) | (9u << 11);
  writer.begin_entry(header, data.size());
  writer.write(data);
  writer.end_entry();
}

// A 12-megapixel photo: the source cropped to 4:3 and scaled up, varied per slide.
std::string twelve_megapixel_jpeg(const std::string& photo, int slide) {
  vips::VImage image = vips::VImage::new_from_file(photo.c_str());
  // Only odd slides are mirrored, so one photo gives at most two different pictures.
  if (slide % 2 == 1) image = image.flip(VIPS_DIRECTION_HORIZONTAL);
  // The widest 4:3 area that fits: 4032 x 3024 is kept whole, while an upright 3000 x 4000 gives
  // 3000 x 2250, cut from the middle.
  const int width = std::min(image.width(), image.height() * 4 / 3);
  const int height = width * 3 / 4;
  image = image.crop((image.width() - width) / 2, (image.height() - height) / 2, width, height);
  // Each axis has its own scale because the height above is rounded down: a width of 3001 gives
  // 2250, not 2250.75. The crop after it holds the result to the exact size.
  image = image.resize(4000.0 / width, vips::VImage::option()->set("vscale", 3000.0 / height));
  image = image.crop(0, 0, 4000, 3000);
  VipsBlob* blob = image.jpegsave_buffer(vips::VImage::option()->set("Q", 90));
  std::size_t length = 0;
  const void* data = vips_blob_get(blob, &length);
  // Copies the bytes out before the blob, which owns them, is released.
  std::string jpeg(static_cast<const char*>(data), length);
  vips_area_unref(VIPS_AREA(blob));
  return jpeg;
}

// `photos` must not be empty, since its size is a divisor below; main() asks for at least one. A
// slide count of zero or less writes a deck without slides.
int make(const std::string& deck, int slides, const std::vector<std::string>& photos) {
  trelvo::ZipWriter writer(deck);
  add_entry(writer, "[Content_Types].xml",
            "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/"
            "2006/content-types\"><Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
            "</Types>");
  add_entry(writer, "ppt/presentation.xml", "<p:presentation/>");
  for (int i = 1; i <= slides; ++i) {
    const std::string n = std::to_string(i);
    add_entry(writer, "ppt/slides/slide" + n + ".xml",
              "<p:sld><p:cSld><p:spTree><p:pic><p:blipFill><a:blip r:embed=\"rId2\"/>"
              "</p:blipFill></p:pic></p:spTree></p:cSld></p:sld>");
    // The Id must match the slide's r:embed, and the target, relative to ppt/slides, must match
    // the name of the picture entry written next.
    add_entry(writer, "ppt/slides/_rels/slide" + n + ".xml.rels",
              "<Relationships><Relationship Id=\"rId2\" Target=\"../media/image" + n +
                  ".jpeg\"/></Relationships>");
    // Slides count from 1 and photos from 0: with two photos, slide 3 takes index 2 % 2 = 0, the
    // first again.
    add_entry(writer, MEDIA_PREFIX + std::string("image") + n + ".jpeg",
              twelve_megapixel_jpeg(photos[static_cast<std::size_t>(i - 1) % photos.size()], i));
  }
  writer.close();
  return 0;
}

int pictures(const std::string& deck, int quality, int max_size) {
  trelvo::ZipReader reader(deck);
  double total = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < reader.entries().size(); ++i) {
    // rfind at position 0 tests only the start of the name, so this skips whatever lies outside
    // the media folder.
    if (reader.entries()[i].name.rfind(MEDIA_PREFIX, 0) != 0) continue;
    trelvo::ZipEntryReader entry = reader.open(i);
    const std::string data = entry.read_all();
    // The clock starts once the entry is unpacked, so reading the archive is not counted. Pictures
    // run one after another, and their times are summed.
    const auto start = Clock::now();
    const trelvo::Picture fitted =
        trelvo::resize_if_needed(trelvo::Picture::open_memory(data), max_size);
    const std::string encoded = trelvo::encode_jpeg(fitted, quality);
    total += seconds_since(start);
    ++count;
  }
  std::printf("pictures %zu  re-encoding alone %.3f s\n", count, total);
  return 0;
}

// Unlike pictures(), the time here includes reading the deck and writing the result, which goes
// beside it: a.pptx gives a.pptx.out.pptx. The callback drops the text it is given.
int package(const std::string& deck, int quality, int max_size, int threads) {
  const auto start = Clock::now();
  trelvo::CompressSettings settings;
  settings.quality = quality;
  settings.max_size = max_size;
  trelvo::compress_office({deck, deck + ".out.pptx", settings, [](const std::string&) {}, threads});
  std::printf("package %.3f s\n", seconds_since(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    trelvo::enable_heif_support();
    if (args.size() >= 4 && args[0] == "make") {
      return make(args[1], std::atoi(args[2].c_str()), {args.begin() + 3, args.end()});
    }
    if (args.size() == 4 && args[0] == "pictures") {
      return pictures(args[1], std::atoi(args[2].c_str()), std::atoi(args[3].c_str()));
    }
    if (args.size() >= 4 && args.size() <= 6 && args[0] == "package") {
      // MiB to bytes: 512 << 20 is 536870912. It is set before the route starts. Text that is no
      // number throws here and ends with exit code 1, whereas atoi turns it into 0.
      if (args.size() == 6) trelvo::set_memory_limit(std::stoull(args[5]) << 20);
      return package(args[1], std::atoi(args[2].c_str()), std::atoi(args[3].c_str()),
                     args.size() >= 5 ? std::atoi(args[4].c_str()) : 1);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  // Reached when the mode is unknown or its argument count does not fit.
  std::fprintf(stderr,
               "usage: %s make DECK SLIDES PHOTO... | pictures DECK QUALITY MAX | "
               "package DECK QUALITY MAX [THREADS [LIMIT_MIB]]\n",
               argv[0]);
  return 2;
}
