// The copies of a fixed set of files that other programs made, and the log lines that came with
// them, byte for byte at two settings. A change that moves code keeps every row; a change that
// means to alter a copy updates its row in the same commit, and the failure prints the new row.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/fixtures.h"
#include "tests/support/single_file.h"
#include "trelvo/engine/compress.h"

namespace trelvo {
namespace {

namespace fs = std::filesystem;

struct Row {
  const char* fixture;  // under tests/fixtures
  int quality;
  int max_size;
  std::uint64_t copy_size;
  std::uint32_t copy_crc;
  std::uint32_t log_crc;  // of the log lines, each followed by a line break
};

// A fixture may appear at two settings. The picture rows share one log_crc, since their logs do
// not depend on the format or the settings; the two rows of report.docx differ, so that log does
// change with the settings.
constexpr Row ROWS[] = {
    // clang-format off
    {"jpeg/Landscape_6.jpg",           60, 1280,  54832, 0x498c885b, 0xe191c478},
    {"jpeg/Landscape_6.jpg",           30, 1024,  33193, 0xfe5e2462, 0xe191c478},
    {"jpeg/empty_gps_ifd.jpg",         60, 1280,    457, 0xdfa02168, 0xe191c478},
    {"png/basn2c08.png",               60, 1280,   1470, 0x33f21d08, 0xe191c478},
    {"png/basn3p08.png",               30, 1024,   1251, 0x7229f373, 0xe191c478},
    {"png/basn6a16.png",               60, 1280,   1766, 0x359082ba, 0xe191c478},
    {"png/basi0g01.png",               30, 1024,    181, 0xbedf4ea4, 0xe191c478},
    {"png/tbrn2c08.png",               60, 1280,   1476, 0x372ed373, 0xe191c478},
    {"bmp/rgb24.bmp",                  60, 1280,  24630, 0x5154a787, 0xe191c478},
    {"bmp/pal8rle.bmp",                30, 1024,   8850, 0x5a350f68, 0xe191c478},
    {"bmp/rgb16_565_bitfields.bmp",    60, 1280,  24630, 0xcf436cc3, 0xe191c478},
    {"tiff/scan.tif",                  60, 1280,   8292, 0x8674b829, 0xe191c478},
    {"tiff/scan.tif",                  30, 1024,   5944, 0x9f526e24, 0xe191c478},
    {"webp/photo.webp",                60, 1280,  14930, 0x1c77c15c, 0xe191c478},
    {"webp/photo.webp",                30, 1024,  10054, 0x9025b020, 0xe191c478},
    {"heif/photo.heic",                60, 1280,  17118, 0x691a5b3e, 0xe191c478},
    {"libreoffice/report.docx",        60, 1280,  72523, 0xda5e42cc, 0x2235a411},
    {"libreoffice/report.docx",        30, 1024,  50577, 0x1ecf4721, 0x2256440d},
    {"libreoffice/report.pdf",         60, 1280,  90514, 0xaccdf3e2, 0x281ace7f},
    {"libreoffice/report.pdf",         30, 1024,  63001, 0x73a0128c, 0x281ace7f},
    // clang-format on
};

std::uint32_t crc_of(std::string_view data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (!data.empty()) {
    // zlib's crc32 takes its length as a uInt, which a large size_t may not fit, so the data goes
    // in by pieces of at most 1 GiB, each call carrying on from the last sum: 2.5 GiB takes three
    // calls. Empty data skips the loop and gives 0.
    const uInt chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<uInt>(data.size());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), chunk);
    data.remove_prefix(chunk);
  }
  return static_cast<std::uint32_t>(crc);
}

// Prints the measured values in the syntax of ROWS, so that the line from a failure can be pasted
// over the old row. The PRI macros match the fixed-width types on every platform.
std::string row_text(const Row& row, std::uint64_t size, std::uint32_t crc, std::uint32_t log_crc) {
  char text[256];
  std::snprintf(text, sizeof text,
                "{\"%s\", %d, %d, %" PRIu64 ", 0x%08" PRIx32 ", 0x%08" PRIx32 "},", row.fixture,
                row.quality, row.max_size, size, crc, log_crc);
  return text;
}

TEST(CopyChecksums, EveryCopyAndLogStaysByteForByte) {
  for (const Row& row : ROWS) {
    SCOPED_TRACE(std::string(row.fixture) + " at " + std::to_string(row.quality) + "/" +
                 std::to_string(row.max_size));
    // Each row gets a fresh folder, because copy_file throws when its target exists and some
    // fixtures are used twice under the same name.
    const testing::TempDir dir;
    const std::string input = dir.file(fs::path(row.fixture).filename().string());
    fs::copy_file(testing::fixture(row.fixture), input);
    std::string log;
    const CompressionResult result = compress_single_file(
        input, row.quality, row.max_size, [&log](const std::string& line) { log += line + "\n"; });
    // Without a success there may be no output to dereference below. This ends the whole test,
    // whereas a mismatch in the last check lets the remaining rows run.
    ASSERT_TRUE(result.success) << result.error.value_or("");
    const std::string copy = testing::read_bytes(*result.output);
    const std::uint32_t crc = crc_of(copy);
    const std::uint32_t log_crc = crc_of(log);
    // The three comparisons form one expression so that any mismatch prints the complete new row
    // once. The log is printed as text too, as its checksum cannot show which line changed.
    EXPECT_TRUE(copy.size() == row.copy_size && crc == row.copy_crc && log_crc == row.log_crc)
        << "now: " << row_text(row, copy.size(), crc, log_crc) << "\nlog:\n"
        << log;
  }
}

}  // namespace
}  // namespace trelvo
