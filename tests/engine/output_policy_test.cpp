// How every route's copy reaches the disk: through a new temporary file beside the output that
// only a complete run moves into place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_io.h"
#include "tests/engine/office_zip_fixture.h"
#include "tests/engine/pdf_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/single_file.h"
#include "trelvo/engine/compress.h"
#include "trelvo/engine/paths.h"

namespace trelvo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Writes an input of one kind at a path.
using InputMaker = std::function<void(const std::string& path)>;

void good_jpeg(const std::string& path) {
  write_bytes(path, read_bytes(testing::fixture("jpeg/Landscape_6.jpg")));
}

void good_pdf(const std::string& path) {
  testing::PdfBuilder pdf;
  pdf.add_image_page(pdf.add_samples(testing::photo_like(300, 200)));
  pdf.save(path);
}

testing::ZipItem entry(std::string name, std::string data) {
  testing::ZipItem item;
  item.name = std::move(name);
  item.data = std::move(data);
  return item;
}

// The picture is a real PNG of 120 x 90, so the run has something to re-encode, while the document
// part is just a bare root element.
void good_docx(const std::string& path) {
  testing::write_zip(path, {entry("word/document.xml", "<w:document/>"),
                            entry("word/media/image1.png", testing::png_bytes(120, 90, 3))});
}

// Fails after the first entry has been written.
void docx_with_broken_picture(const std::string& path) {
  testing::write_zip(path, {entry("word/document.xml", std::string(5000, 'd')),
                            entry("word/media/image1.png", "not a picture")});
}

void not_a_picture(const std::string& path) { write_bytes(path, "plain text, not a picture"); }
void not_a_pdf(const std::string& path) { write_bytes(path, "plain text, not a PDF"); }
void legacy_word(const std::string& path) { write_bytes(path, "legacy Word bytes"); }

// Pairs an extension with an input that should succeed and one that must fail. Tests that need a
// finished copy skip a route whose good maker is null.
struct Route {
  const char* ext;
  InputMaker good;  // null where this machine has no way to make the copy
  InputMaker bad;
};

const std::vector<Route>& routes() {
  static const std::vector<Route> all = {
      {".jpg", good_jpeg, not_a_picture},
      {".pdf", good_pdf, not_a_pdf},
      {".docx", good_docx, docx_with_broken_picture},
      // Without Word automation the .doc route fails; with it, Word refuses these bytes.
      {".doc", nullptr, legacy_word},
  };
  return all;
}

// Counts every temporary path the engine announces, and the ones it said are gone.
std::map<std::string, int>* live_temporaries = nullptr;

// Keeps a balance for each path: +1 when created, -1 when gone, so 0 means cleaned up. It reads
// the global pointer, which must be set as long as this function is installed as observer.
void track_temporary(const std::string& path, bool created) {
  (*live_temporaries)[path] += created ? 1 : -1;
}

// Listens to the engine's temporary path reports for the length of one test. The observer is a
// plain function without access to the fixture, so the global pointer leads it to this object's
// map.
class OutputPolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the observer is installed, because the first report already goes through this
    // pointer. TearDown undoes the two in the opposite order.
    live_temporaries = &live_;
    set_temporary_path_observer(track_temporary);
  }
  void TearDown() override {
    set_temporary_path_observer(nullptr);
    live_temporaries = nullptr;
  }

  // Temporary paths announced and not yet reported gone.
  std::vector<std::string> still_announced() const {
    // Compares with zero rather than looking for positive counts, so a path reported gone without
    // having been announced, at -1, is listed as well.
    std::vector<std::string> out;
    for (const auto& [path, count] : live_) {
      if (count != 0) out.push_back(path);
    }
    return out;
  }

  // GoogleTest builds a new fixture object for each test, so the counts start empty there, but
  // they add up over all routes within one test.
  std::map<std::string, int> live_;
};

// A copy told to take its input's own name, however spelt, never replaces the input; another
// name of the same file (a hard link) is replaced like an earlier copy, the input untouched.
TEST_F(OutputPolicy, ACopyPathThatIsTheInputFailsAndLeavesTheInputAlone) {
  for (const Route& route : routes()) {
    if (!route.good) continue;
    SCOPED_TRACE(route.ext);
    TempDir dir;
    const std::string input = dir.file(std::string("in") + route.ext);
    route.good(input);
    const std::string before = read_bytes(input);
    const std::string link = dir.file(std::string("link") + route.ext);
    // Both names now lead to the same file on disk. Writing through either one would change the
    // bytes seen through the other.
    std::filesystem::create_hard_link(fs_path(input), fs_path(link));
    // The second spelling adds a "." component, so comparing the two path strings alone would not
    // find that they are the same file.
    for (const std::string& copy : {input, dir.file(".") + "/in" + std::string(route.ext)}) {
      const CompressionResult r = compress_file_to(input, copy, CompressSettings{});
      EXPECT_FALSE(r.success) << copy;
      EXPECT_THAT(r.error.value_or(""), HasSubstr("is the input's own")) << copy;
    }
    EXPECT_EQ(read_bytes(input), before);
    // Moving a new file onto the link's name only rebinds that name, and the input keeps its
    // bytes. Opening the link and writing into it would break the next check.
    const CompressionResult replaced = compress_file_to(input, link, CompressSettings{});
    EXPECT_TRUE(replaced.success) << replaced.error.value_or("");
    EXPECT_EQ(read_bytes(input), before);
    // Shows that a copy was really written; without this, a run that did nothing would pass the
    // check above.
    EXPECT_NE(read_bytes(link), before);
    EXPECT_THAT(testing::temporary_files_in(dir.path()), IsEmpty());
  }
}

TEST_F(OutputPolicy, AFailedRunKeepsTheEarlierCopyAndLeavesNothingBehind) {
  for (const Route& route : routes()) {
    SCOPED_TRACE(route.ext);
    TempDir dir;
    const std::string input = dir.file(std::string("in") + route.ext);
    const std::string output = dir.file(std::string("in_compressed") + route.ext);
    route.bad(input);
    // Placed at the name the copy would take, so a route that opened its output before knowing the
    // result would destroy these bytes.
    write_bytes(output, "the earlier copy");

    const CompressionResult r = compress_single_file(input, 60, 1280);

    EXPECT_FALSE(r.success);
    EXPECT_THAT(r.error.value_or(""), Not(IsEmpty()));
    EXPECT_THAT(r.error.value_or(""), Not(HasSubstr(".trv-")));
    EXPECT_EQ(read_bytes(output), "the earlier copy");
    EXPECT_THAT(testing::temporary_files_in(dir.path()), IsEmpty());
    // Works beside the directory scan: the scan finds leftovers next to the output, while the
    // reports also cover a temporary file announced in some other place.
    EXPECT_THAT(still_announced(), IsEmpty());
  }
}

TEST_F(OutputPolicy, APlantedLinkAtAnyNameTheEngineMightUseLeavesItsTargetUntouched) {
  // The copy's own name, and the names the routes once wrote their temporary files at.
  const char* const suffixes[] = {"", ".tmp", ".packed.tmp"};
  // Four routes with three suffixes make twelve runs, each in a directory of its own, so a link
  // from one run cannot affect another.
  for (const Route& route : routes()) {
    for (const char* suffix : suffixes) {
      SCOPED_TRACE(std::string(route.ext) + " link at the copy's name + '" + suffix + "'");
      TempDir dir;
      const std::string input = dir.file(std::string("in") + route.ext);
      const std::string output = dir.file(std::string("in_compressed") + route.ext);
      const std::string target = dir.file("precious.txt");
      const std::string link = output + suffix;
      (route.good ? route.good : route.bad)(input);
      write_bytes(target, "the link's target");
      // The target exists and has known contents, so following the link for writing, or truncating
      // through it, shows up as changed bytes.
      fs::create_symlink(fs_path(target), fs_path(link));

      const CompressionResult r = compress_single_file(input, 60, 1280);

      EXPECT_EQ(read_bytes(target), "the link's target");
      // Success is expected exactly where a good input was available. The .doc route ran on its
      // bad input and must fail, still without touching the target.
      EXPECT_EQ(r.success, route.good != nullptr) << r.error.value_or("");
      if (r.success) {
        // With the empty suffix the link sat at the copy's own name, so a regular file here means
        // that the link was replaced and not followed.
        EXPECT_FALSE(fs::is_symlink(fs_path(output)));
        EXPECT_GT(file_size_of(output), 0u);
      }
      // A link at one of the other names has nothing to do with the copy and must still be there
      // afterwards.
      if (*suffix != '\0') {
        EXPECT_TRUE(fs::is_symlink(fs_path(link)));
      }
      EXPECT_THAT(still_announced(), IsEmpty());
    }
  }
}

// An input name that gives a copy name of exactly `bytes` bytes, Vietnamese at its start.
std::string input_name_for_copy_of(std::size_t bytes, const std::string& ext) {
  // Takes 17 bytes in UTF-8 but only 14 characters, so a limit counted in characters would give a
  // different result from one counted in bytes.
  std::string stem = "Báo cáo quý 3 ";
  const std::size_t fixed = std::string(OUTPUT_SUFFIX).size() + ext.size();
  // With an 11-byte suffix such as _compressed and .jpg, the fixed part is 15, so 255 - 15 - 17 =
  // 223 letters are added and the input's name is 244 bytes long. The requested size must be at
  // least the fixed part plus 17, or the unsigned subtraction wraps.
  stem.append(bytes - fixed - stem.size(), 'a');
  return stem + ext;
}

TEST_F(OutputPolicy, CopyNamesUpToTheFileSystemLimitWork) {
  // 255 bytes is the usual limit for one name. A temporary name made by adding to the copy's name
  // would exceed it: ".tmp" turns 255 into 259, and ".packed.tmp" turns even 250 into 261.
  for (const std::size_t bytes : {250u, 255u}) {
    for (const Route& route : routes()) {
      if (!route.good) continue;
      SCOPED_TRACE(std::to_string(bytes) + " bytes, " + route.ext);
      TempDir dir;
      const std::string input = dir.file(input_name_for_copy_of(bytes, route.ext));
      route.good(input);

      const CompressionResult r = compress_single_file(input, 60, 1280);

      ASSERT_TRUE(r.success) << r.error.value_or("");
      // Measured in bytes, this shows that the long name was used in full and not shortened to
      // fit.
      EXPECT_EQ(fs_path(*r.output).filename().string().size(), bytes);
      EXPECT_EQ(r.new_size, file_size_of(*r.output));
      EXPECT_THAT(testing::temporary_files_in(dir.path()), IsEmpty());
    }
  }
}

TEST_F(OutputPolicy, ACopyThatCannotTakeItsPlaceFailsNamingTheCopy) {
  for (const Route& route : routes()) {
    if (!route.good) continue;
    SCOPED_TRACE(route.ext);
    TempDir dir;
    const std::string input = dir.file(std::string("in") + route.ext);
    const std::string output = dir.file(std::string("in_compressed") + route.ext);
    route.good(input);
    // A directory with something in it stands at the copy's name, and a file cannot be renamed
    // over that. As the input is good, only putting the copy in place stands in the way.
    fs::create_directories(fs_path(output) / "occupied");

    const CompressionResult r = compress_single_file(input, 60, 1280);

    EXPECT_FALSE(r.success);
    EXPECT_THAT(r.error.value_or(""), HasSubstr("'" + output + "'"));
    EXPECT_THAT(r.error.value_or(""), Not(HasSubstr(".trv-")));
    // The failed run must not clear the way by deleting what was there.
    EXPECT_TRUE(fs::is_directory(fs_path(output) / "occupied"));
    EXPECT_THAT(testing::temporary_files_in(dir.path()), IsEmpty());
    EXPECT_THAT(still_announced(), IsEmpty());
  }
}

#ifndef _WIN32
TEST_F(OutputPolicy, TheCopyTakesItsInputsPermissionsOverAnEarlierOpenCopy) {
  const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
  // Two different modes, 0600 and 0640, so a route that gave each copy one fixed mode would fail
  // at least one of them. The trace prints them in decimal, as 384 and 416.
  for (const fs::perms input_perms : {owner, owner | fs::perms::group_read}) {
    for (const Route& route : routes()) {
      if (!route.good) continue;
      SCOPED_TRACE(std::string(route.ext) + " " + std::to_string(static_cast<int>(input_perms)));
      TempDir dir;
      const std::string input = dir.file(std::string("in") + route.ext);
      const std::string output = dir.file(std::string("in_compressed") + route.ext);
      route.good(input);
      fs::permissions(fs_path(input), input_perms);
      write_bytes(output, "the earlier copy");
      // The earlier copy is open to everyone, so a route that kept the replaced file's mode would
      // fail the comparison too.
      fs::permissions(fs_path(output), fs::perms::all);

      const CompressionResult r = compress_single_file(input, 60, 1280);

      ASSERT_TRUE(r.success) << r.error.value_or("");
      // Compares the whole mode, so a copy with fewer permissions than its input fails just like
      // one with more.
      EXPECT_EQ(fs::status(fs_path(output)).permissions(), input_perms);
    }
  }
}
#endif

}  // namespace
}  // namespace trelvo
