// Under --deep, the parts of an Office package that are not pictures are deflated at the
// strongest level, or kept as stored when that is not smaller; judged by minizip's read-back,
// which checks every part's CRC-32, and by Python's zipfile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "office/route.h"
#include "tests/engine/office_zip_fixture.h"
#include "tests/engine/route_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"

namespace trelvo {
namespace {

using testing::DEFLATED;
using testing::STORED;
using testing::TempDir;
using testing::ZipItem;
using testing::ZipItemRead;

ZipItem item(const std::string& name, const std::string& data, std::uint16_t method, int level) {
  ZipItem made;
  made.name = name;
  made.data = data;
  made.method = method;
  made.level = level;
  made.flags = level == 1 ? 0x0006 : 0;  // "super fast", as zlib's level 1 is marked
  return made;
}

// Repetitive text that deflates well, the same on every call. The values run through a cycle of
// 1009 before they repeat: row 28 holds 28 * 37 % 1009 = 27.
std::string sheet_xml() {
  std::string xml = R"(<?xml version="1.0"?><worksheet><sheetData>)";
  for (int row = 1; row <= 3000; ++row) {
    xml += R"(<row r=")" + std::to_string(row) + R"("><c r="A)" + std::to_string(row) +
           R"(" t="n"><v>)" + std::to_string(row * 37 % 1009) + "</v></c></row>";
  }
  return xml + "</sheetData></worksheet>";
}

// Random bytes hold no repeats for deflate to use, so this part stands for data that cannot
// shrink. The fixed seed gives the same bytes in every run.
std::string noise(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(DeepDeflate, PartsShrinkOrStayAsStoredAndReadBackTheSame) {
  TempDir dir;
  const std::string input = (dir.path() / "book.xlsx").string();
  const std::string plain = (dir.path() / "plain.xlsx").string();
  const std::string deep = (dir.path() / "deep.xlsx").string();
  // The checks below address these parts by position, so keep the order. Parts 1 and 2 hold the
  // same text, deflated at levels 1 and 9, which makes their sizes comparable.
  const std::vector<ZipItem> items = {
      item("[Content_Types].xml", "<Types/>", DEFLATED, 6),
      item("xl/worksheets/sheet1.xml", sheet_xml(), DEFLATED, 1),
      item("xl/worksheets/sheet2.xml", sheet_xml(), DEFLATED, 9),
      item("xl/vbaProject.bin", noise(40000), DEFLATED, 9),
      item("xl/stored.xml", sheet_xml(), STORED, 0),
      item("xl/empty.xml", "", DEFLATED, 6),
  };
  testing::write_zip(input, items);
  CompressSettings settings = testing::settings_of(60, 0);
  compress_office({input, plain, settings, {}});
  settings.deep = true;
  compress_office({input, deep, settings, {}});

  const std::vector<ZipItemRead> in = testing::read_zip(input);
  const std::vector<ZipItemRead> without = testing::read_zip(plain);
  const std::vector<ZipItemRead> out = testing::read_zip(deep);
  // The loop indexes both lists by the same number, so a lost part has to stop the test here.
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE(in[i].name);
    EXPECT_EQ(out[i].name, in[i].name);
    EXPECT_EQ(out[i].data, in[i].data);
    EXPECT_EQ(out[i].method, in[i].method);
    EXPECT_EQ(out[i].dos_time, in[i].dos_time);
    EXPECT_LE(out[i].compressed_size, in[i].compressed_size);
    // Bits 1 and 2 of the flags name the deflate level. The first sheet came in marked "super
    // fast", and that mark must not outlive its old data.
    EXPECT_EQ(out[i].flags & 0x0006, 0);
  }
  // Both sheets shrink below zlib's best; what does not shrink stays byte for byte.
  EXPECT_LT(out[1].compressed_size, in[2].compressed_size);
  EXPECT_LT(out[2].compressed_size, in[2].compressed_size);
  const std::string in_bytes = testing::read_bytes(input);
  const std::string out_bytes = testing::read_bytes(deep);
  // read_zip returns unpacked data, which would look the same after a new deflate. These parts are
  // therefore compared as compressed bytes, cut from both files at the place locate_entry finds.
  for (const std::size_t kept : {0u, 4u, 5u}) {
    SCOPED_TRACE(in[kept].name);
    ASSERT_EQ(out[kept].compressed_size, in[kept].compressed_size);
    EXPECT_EQ(out_bytes.substr(testing::locate_entry(out_bytes, out[kept].name).data,
                               out[kept].compressed_size),
              in_bytes.substr(testing::locate_entry(in_bytes, in[kept].name).data,
                              in[kept].compressed_size));
  }
  EXPECT_LT(testing::read_bytes(deep).size(), testing::read_bytes(plain).size());
  // The sheets came in at different levels; without deep they must still come out at one size.
  EXPECT_EQ(without[1].compressed_size, without[2].compressed_size) << "without deep, as today";

  int status = 0;
  // testzip reads every part and returns None when each CRC matches. Otherwise the assert makes
  // Python exit with an error, and 2>&1 brings its message into `said`.
  const std::string said = testing::command_output(
      "/usr/bin/python3 -c 'import sys, zipfile\n"
      "assert zipfile.ZipFile(sys.argv[1]).testzip() is None' '" +
          deep + "' 2>&1",
      status);
  EXPECT_EQ(status, 0) << said;
}

}  // namespace
}  // namespace trelvo
