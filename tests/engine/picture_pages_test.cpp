// Pictures of several pages end to end: TIFFs of pages from PIL, tiffcp and ImageMagick and HEIF
// files of pictures from heif-enc, whose copies PIL reads back page by page (picture_pages.py)
// beside tiffinfo and libheif's own tools.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "picture/picture.h"
#include "picture/picture_fitting.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"
#include "trelvo/engine/compress.h"

namespace trelvo {
namespace {

using testing::command_output;
using ::testing::HasSubstr;
using testing::have_program;
using ::testing::Not;
using testing::read_bytes;
using testing::TempDir;

std::string quoted(const std::string& word) { return "'" + word + "'"; }

std::string script(const std::string& arguments) {
  return command_output("/usr/bin/python3 " + quoted(TRELVO_TEST_SOURCE_DIR "/picture_pages.py") +
                        " " + arguments);
}

bool have_tools() {
  return have_program("tiffcp") && have_program("tiffinfo") && have_program("heif-enc") &&
         have_program("heif-info") && have_program("heif-convert") && have_program("convert");
}

// The fixtures that picture_pages.py makes, once for the test that asks.
const TempDir& made() {
  static const TempDir dir;
  static const bool done = (script("make " + quoted(dir.path().string())), true);
  (void)done;
  return dir;
}

// One page of a copy beside the original's page of its place, as the judge read them.
struct Page {
  int width = 0;
  int height = 0;
  std::string mode;
  int own_width = 0;
  int own_height = 0;
  std::string own_mode;
  std::string dpi;
  std::string own_dpi;
  std::string icc;
  std::string own_icc;
  double difference = 0;
};

struct Judged {
  int original_pages = 0;
  std::vector<Page> pages;
};

Judged judged(const std::string& original, const std::string& copy) {
  std::istringstream lines(script("judge " + quoted(original) + " " + quoted(copy)));
  Judged out;
  std::string word;
  lines >> word >> out.original_pages;
  Page p;
  while (lines >> p.width >> p.height >> p.mode >> p.own_width >> p.own_height >> p.own_mode >>
         p.dpi >> p.own_dpi >> p.icc >> p.own_icc >> p.difference) {
    out.pages.push_back(p);
  }
  return out;
}

struct Made {
  CompressionResult result;
  std::vector<std::string> lines;
};

Made compressed(const std::string& input, const std::string& output,
                const CompressSettings& settings) {
  Made run;
  run.result = compress_file_to(input, output, settings,
                                [&](const std::string& line) { run.lines.push_back(line); });
  return run;
}

// Each page fitted to the limit (or, under a target size, to the limit its pass chose: one
// limit for every page) and re-encoded by the TIFF rule, in its place, with its own resolution
// and profile and pixels that match it.
void expect_pages_kept(const Judged& judged, const CompressSettings& settings, bool kept_original,
                       double most_difference) {
  ASSERT_EQ(judged.pages.size(), static_cast<std::size_t>(judged.original_pages));
  int limit = kept_original ? 0 : settings.max_size;
  if (settings.target_size > 0 && !kept_original) {
    // The pass's limit: the longest side of the first page that was fitted, else none.
    limit = 0;
    for (const Page& p : judged.pages) {
      if (std::max(p.width, p.height) < std::max(p.own_width, p.own_height)) {
        limit = std::max(p.width, p.height);
        break;
      }
    }
  }
  for (std::size_t i = 0; i < judged.pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const Page& p = judged.pages[i];
    // A bilevel page stays bilevel and keeps every pixel.
    const bool bilevel = p.own_mode == "1";
    const FitSize fitted = fit_size(p.own_width, p.own_height, bilevel ? 0 : limit);
    EXPECT_EQ(p.width, fitted.width);
    EXPECT_EQ(p.height, fitted.height);
    EXPECT_EQ(p.mode, kept_original || bilevel ? p.own_mode : p.own_mode == "L" ? "L" : "RGB");
    if (bilevel) {
      EXPECT_EQ(p.difference, 0);
    }
    if (p.own_dpi != "-") {
      EXPECT_EQ(p.dpi, p.own_dpi);
    }
    EXPECT_EQ(p.icc, p.own_icc);
    EXPECT_LT(p.difference, most_difference);
  }
}

int tiff_directories(const std::string& path) {
  const std::string info = command_output("tiffinfo " + quoted(path) + " 2>&1");
  EXPECT_THAT(info, Not(HasSubstr("rror"))) << info;
  const std::regex directory("TIFF Directory at offset");
  return static_cast<int>(std::distance(std::sregex_iterator(info.begin(), info.end(), directory),
                                        std::sregex_iterator()));
}

TEST(PicturePages, EveryPageOfATiffIsFittedAndReencodedInItsPlaceWithEveryOption) {
  TRELVO_NEEDS(have_tools(), "tiffcp, tiffinfo, ImageMagick or libheif's tools are missing");
  const TempDir& in = made();
  const char* inputs[] = {
      "same.tif",    // PIL: three RGB pages of one size
      "mixed.tif",   // tiffcp: RGB with a profile at 300 dpi, a bilevel fax, grey at 150 dpi
      "magick.tif",  // ImageMagick: two RGB pages of different sizes, without a resolution
      "big.tif",     // tiffcp: the pages of mixed.tif as BigTIFF
  };
  CompressSettings defaults;
  CompressSettings plain;
  plain.quality = 90;
  plain.max_size = 0;
  plain.strip_private = true;
  CompressSettings small;
  small.quality = 30;
  small.max_size = 1024;
  small.never_larger = true;
  small.keep_dates = true;
  small.strip_private = true;
  small.fit_dpi = 150;  // pictures have no shown size, so this leaves them to the limit
  CompressSettings target;
  target.target_size = 40000;
  target.never_larger = true;
  const struct {
    const char* name;
    CompressSettings settings;
    double most_difference;
  } rows[] = {
      {"defaults", defaults, 5},
      {"no limit, quality 90, private metadata stripped", plain, 4},
      {"1024, quality 30, never larger, dates kept, private metadata stripped, 150 dpi", small, 8},
      {"a target size of 40 kB, never larger", target, 10},
  };
  const TempDir out;
  for (const char* input : inputs) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(input) + ", " + row.name);
      const std::string copy = out.file(std::string("copy_") + input);
      const Made run = compressed(in.file(input), copy, row.settings);
      ASSERT_TRUE(run.result.success) << run.result.error.value_or("");
      const Judged pages = judged(in.file(input), copy);
      expect_pages_kept(pages, row.settings, run.result.kept_original, row.most_difference);
      EXPECT_EQ(tiff_directories(copy), pages.original_pages);
      if (row.settings.keep_dates) {
        EXPECT_EQ(std::filesystem::last_write_time(copy),
                  std::filesystem::last_write_time(in.file(input)));
      }
      if (run.result.kept_original) {
        EXPECT_EQ(read_bytes(copy), read_bytes(in.file(input)));
      } else if (row.settings.target_size > 0 && run.result.target_missed_by == 0) {
        EXPECT_LE(run.result.new_size, row.settings.target_size);
      }
    }
  }
}

// Scans stored as coarse JPEG are smaller as they came than their copies at the default quality:
// the input's own bytes stand in, and with private metadata to go, they may only when no page
// holds any.
TEST(PicturePages, NeverLargerKeepsATiffOfPagesWholeUnlessALaterPageHoldsPrivateTags) {
  TRELVO_NEEDS(have_tools(), "tiffcp, tiffinfo, ImageMagick or libheif's tools are missing");
  const TempDir& in = made();
  const struct {
    const char* input;
    bool strip_private;
    bool kept;
  } rows[] = {
      {"scans.tif", true, true},
      {"scans_named.tif", false, true},
      {"scans_named.tif", true, false},
  };
  const TempDir out;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.input) + (row.strip_private ? ", private metadata stripped" : ""));
    CompressSettings settings;
    settings.never_larger = true;
    settings.strip_private = row.strip_private;
    const std::string copy = out.file("copy.tif");
    std::filesystem::remove(copy);
    const Made run = compressed(in.file(row.input), copy, settings);
    if (row.kept) {
      ASSERT_TRUE(run.result.success) << run.result.error.value_or("");
      EXPECT_TRUE(run.result.kept_original);
      EXPECT_EQ(read_bytes(copy), read_bytes(in.file(row.input)));
      EXPECT_EQ(tiff_directories(copy), 2);
    } else {
      EXPECT_EQ(run.result.error,
                "The copy was not smaller than the original, and the original's own bytes cannot "
                "stand in for it: the tags of a TIFF file cannot be removed without re-encoding "
                "it");
      EXPECT_FALSE(std::filesystem::exists(copy));
    }
  }
}

// A fax of several pages that the default settings would have turned into grey JPEG pages many
// times its size stays bilevel in CCITT G4, about as small as it came.
TEST(PicturePages, FaxPagesStayBilevelAtTheirOwnSize) {
  TRELVO_NEEDS(have_tools(), "tiffcp, tiffinfo, ImageMagick or libheif's tools are missing");
  const TempDir& in = made();
  const TempDir out;
  const std::string copy = out.file("copy.tif");
  CompressSettings settings;
  settings.max_size = 0;
  const Made run = compressed(in.file("faxes.tif"), copy, settings);
  ASSERT_TRUE(run.result.success) << run.result.error.value_or("");
  const Judged pages = judged(in.file("faxes.tif"), copy);
  expect_pages_kept(pages, settings, false, 1);
  const std::string info = command_output("tiffinfo " + quoted(copy) + " 2>&1");
  const std::regex g4("Compression Scheme: CCITT Group 4");
  EXPECT_EQ(
      std::distance(std::sregex_iterator(info.begin(), info.end(), g4), std::sregex_iterator()), 2)
      << info;
  EXPECT_LT(run.result.new_size, run.result.orig_size * 11 / 10);
}

// The top-level pictures that heif-info lists, in the order of the file, each "W H" with
// " primary" and " alpha" where they apply.
std::vector<std::string> heif_pictures(const std::string& path) {
  const std::string info = command_output("heif-info " + quoted(path) + " 2>/dev/null");
  std::vector<std::string> out;
  std::istringstream lines(info);
  const std::regex image(R"(^image: (\d+)x(\d+) \(id=\d+\)(, primary)?)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, image)) {
      out.push_back(m[1].str() + " " + m[2].str() + (m[3].matched ? " primary" : ""));
    } else if (line.find("alpha channel: yes") != std::string::npos && !out.empty()) {
      out.back() += " alpha";
    }
  }
  return out;
}

TEST(PicturePages, EveryPictureOfAHeifFileIsKeptThePrimaryFirst) {
  TRELVO_NEEDS(have_tools(), "tiffcp, tiffinfo, ImageMagick or libheif's tools are missing");
  const TempDir& in = made();
  CompressSettings small;
  small.max_size = 1024;
  small.quality = 40;
  small.strip_private = true;
  small.never_larger = true;
  small.keep_dates = true;
  CompressSettings plain;
  plain.max_size = 0;
  plain.quality = 90;
  const struct {
    const char* input;
    std::vector<const char*> pictures;  // the originals of the copy's pictures, in its order
    CompressSettings settings;
  } rows[] = {
      {"pictures.heic", {"h1.png", "h2.png", "h3.png"}, small},
      {"second_primary.heic", {"h2.png", "h1.png", "h3.png"}, plain},
  };
  const TempDir out;
  for (const auto& row : rows) {
    const CompressSettings& settings = row.settings;
    SCOPED_TRACE(std::string(row.input) + " at " + std::to_string(settings.max_size));
    const std::string copy = out.file("copy.hif");
    const Made run = compressed(in.file(row.input), copy, settings);
    ASSERT_TRUE(run.result.success) << run.result.error.value_or("");
    ASSERT_FALSE(run.result.kept_original);

    // Every picture fitted, the primary first, the one with alpha keeping it.
    std::string originals;
    for (const char* picture : row.pictures) {
      originals += (originals.empty() ? "" : ",") + in.file(picture);
    }
    std::vector<std::string> expected;
    for (const Page& own : judged(originals, originals).pages) {
      const FitSize fitted = fit_size(own.width, own.height, settings.max_size);
      expected.push_back(std::to_string(fitted.width) + " " + std::to_string(fitted.height) +
                         (expected.empty() ? " primary" : "") +
                         (own.mode == "RGBA" ? " alpha" : ""));
    }
    EXPECT_EQ(heif_pictures(copy), expected);

    // Each picture's pixels are its original's.
    command_output("heif-convert --quiet " + quoted(copy) + " " + quoted(out.file("p.png")));
    const Judged pictures = judged(
        originals, out.file("p-1.png") + "," + out.file("p-2.png") + "," + out.file("p-3.png"));
    ASSERT_EQ(pictures.pages.size(), 3u);
    for (const Page& p : pictures.pages) EXPECT_LT(p.difference, 5) << p.width << "x" << p.height;
  }
}

TEST(PicturePages, APageThatFailsOrACopyOfOnePictureFailsTheFile) {
  TRELVO_NEEDS(have_tools(), "tiffcp, tiffinfo, ImageMagick or libheif's tools are missing");
  const TempDir& in = made();
  const TempDir out;
  // Formats are told by their content; a copy in a format of one picture cannot hold the rest.
  std::filesystem::copy_file(in.file("mixed.tif"), out.file("mixed.png"));
  std::filesystem::copy_file(in.file("pictures.heic"), out.file("pictures.jpg"));
  const struct {
    std::string input;
    const char* message;
  } rows[] = {
      {in.file("damaged.tif"), "damaged TIFF data ("},
      {out.file("mixed.png"),
       "a TIFF of 3 pages cannot be copied without losing all but its first page"},
      {out.file("pictures.jpg"),
       "a HEIF file of 3 pictures cannot be copied without losing all but its primary picture"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    const std::string copy =
        out.file("copy" + std::filesystem::path(row.input).extension().string());
    const Made run = compressed(row.input, copy, CompressSettings{});
    EXPECT_FALSE(run.result.success);
    EXPECT_THAT(run.result.error.value_or(""), HasSubstr(row.message));
    EXPECT_FALSE(std::filesystem::exists(copy));
  }
}

}  // namespace
}  // namespace trelvo
