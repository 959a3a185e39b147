// trelvo-cli run as a user runs it: real files in a folder tree, its output read back by an
// independent judge, its copies decoded and compared with their originals, and Ctrl+C sent to its
// process group mid-batch as a terminal sends it.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "platform/tagged_names.h"
#include "tests/cli/oracle.h"
#include "tests/cli/program.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"
#include "trelvo/engine/compress.h"
#include "trelvo/engine/paths.h"

namespace trelvo {
namespace {

using ::testing::AllOf;
using ::testing::ContainsRegex;
using testing::Finished;
using ::testing::HasSubstr;
using testing::json_bool;
using testing::json_null;
using testing::json_number;
using testing::json_text;
using testing::JsonObject;
using ::testing::Not;
using testing::run_cli;
using ::testing::StartsWith;
using testing::TempDir;

namespace fs = std::filesystem;

const std::string LANDSCAPE = testing::fixture("jpeg/Landscape_6.jpg");  // 450 x 600
// Where each copy records how it was made.
constexpr char RECORD_ATTRIBUTE[] = "user.trelvo.made-from";

// Walks the whole tree under root and gives the full paths of regular files whose path ends as
// asked, so the ending may be an extension or a longer tail such as "_compressed.jpg". Folders are
// walked in no fixed order, hence the sort: callers compare the result with lists written out in
// order. An empty list is the usual proof that no temporary file was left.
std::vector<std::string> files_named(const fs::path& root, const std::string& ending) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = utf8_of(entry.path());
    if (entry.is_regular_file() && path.ends_with(ending)) found.push_back(path);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Gives each test a folder of its own, in which the program also runs, so the relative paths
// handed to the helpers and to the command line mean the same files. GoogleTest builds a new
// object for each test, so inputs, copies and the cached photo are not shared between tests.
class CliTest : public ::testing::Test {
 protected:
  // A camera-sized photo: the committed fixture enlarged four times by vips (1800 x 2400).
  std::string camera_photo(const std::string& relative) { return camera_photo(dir, relative); }
  // The enlargement is made once for each test object and kept in a second folder, outside the one
  // the program walks, where it cannot turn up as an extra input. Each call then copies it to the
  // wanted name and makes the parent folders first. The copy throws when the name already exists,
  // so a test can ask for a given name just once.
  std::string camera_photo(const TempDir& folder, const std::string& relative) {
    const std::string path = folder.file(relative);
    fs::create_directories(fs_path(path).parent_path());
    if (!fs::exists(fs_path(photo_cache_))) {
      int status = 0;
      // "[Q=92]" is libvips' way of giving save options after a file name. It is quoted together
      // with the path, so the shell does not read the brackets as a pattern.
      const std::string output =
          testing::command_output("vips resize " + testing::shell_quoted(LANDSCAPE) + " " +
                                      testing::shell_quoted(photo_cache_ + "[Q=92]") + " 4",
                                  status);
      // ASSERT_EQ needs a function that returns nothing, so a failure is only noted here; the copy
      // below then throws if no photo was made.
      EXPECT_EQ(status, 0) << output;
    }
    fs::copy_file(fs_path(photo_cache_), fs_path(path));
    return path;
  }

  // Puts a file from elsewhere into the test's folder, with its parent folders, and returns the
  // full path. As with the photos, a name that is already taken makes the copy throw.
  std::string copy_of(const std::string& source, const std::string& relative) {
    const std::string path = dir.file(relative);
    fs::create_directories(fs_path(path).parent_path());
    fs::copy_file(fs_path(source), fs_path(path));
    return path;
  }

  std::string document(const std::string& name, const std::string& relative) {
    return copy_of(std::string(TRELVO_CLI_DOCUMENTS) + "/" + name, relative);
  }

  // report.doc in the test's folder, made by LibreOffice from the committed .docx fixture.
  ::testing::AssertionResult make_report_doc() {
    // LibreOffice gets a profile folder inside the test's own, so it does not share one with an
    // instance that is already running, and timeout ends it after 180 seconds. The result is
    // decided by the exit status, with the program's output as the failure text, and callers wrap
    // it in ASSERT_TRUE so that a failed conversion ends the test.
    int status = 0;
    const std::string made = testing::command_output(
        "timeout 180 soffice -env:UserInstallation=file://" +
            testing::shell_quoted(dir.file("lo")) + " --headless --norestore --convert-to doc " +
            "--outdir " + testing::shell_quoted(dir.file("")) + " " +
            testing::shell_quoted(testing::fixture("libreoffice/report.docx")) + " 2>&1",
        status);
    if (status != 0) return ::testing::AssertionFailure() << made;
    return ::testing::AssertionSuccess();
  }

  // Runs the program in the test's folder and waits for its end. The paths it reports are
  // therefore relative as given, while the checks use dir.file() for the full path of the same
  // file.
  Finished cli(const std::vector<std::string>& arguments) {
    return run_cli(arguments, utf8_of(dir.path()));
  }

  TempDir dir;
  TempDir cache_dir;
  // Built from cache_dir, so it must stay declared after it: members are initialized in the order
  // of their declaration.
  std::string photo_cache_ = cache_dir.file("camera.jpg");
};

// The checks shared by the picture tests: the copy exists, is smaller than its original, decodes,
// has exactly the given longest side, and looks like the original to within a mean difference of
// 6.0. For the 1800 by 2400 camera photo and the default limit of 1280, the copy is 960 by 1280
// and the longest side is 1280. A failed ASSERT leaves just this function; the calling test goes
// on.
void expect_good_picture_copy(const std::string& original, const std::string& copy,
                              int longest_side) {
  SCOPED_TRACE(copy);
  ASSERT_TRUE(file_exists(copy));
  EXPECT_LT(file_size_of(copy), file_size_of(original));
  const testing::PictureVerdict verdict = testing::judge_picture(original, copy);
  ASSERT_TRUE(verdict.decoded);
  EXPECT_EQ(std::max(verdict.width, verdict.height), longest_side);
  EXPECT_LT(verdict.mean_difference, 6.0) << "the copy does not look like its original";
}

TEST_F(CliTest, RefusesABadCommandLineOnStandardErrorWithStatusTwo) {
  struct Row {
    std::vector<std::string> arguments;
    const char* message;
  };
  // Each row is wrong in its own way: no paths, a value out of range, a size not on offer, a word
  // in place of a number, an unknown option, and an option that ends the line without its value.
  // The last also shows that options are still recognized after a path.
  const std::vector<Row> rows = {
      {{}, "no files or folders given\n"},
      {{"-q", "10", "x.jpg"}, "invalid quality '10'"},
      {{"--max-size=800", "x.jpg"}, "allowed values are 0 (no limit), 1024, 1280 and 1920"},
      {{"-j", "many", "x.jpg"}, "invalid number of jobs 'many'"},
      {{"--colour", "x.jpg"}, "unrecognized option '--colour'"},
      {{"x.jpg", "-q"}, "option requires an argument -- 'q'"},
  };
  // The named photo really exists, so a refusal can only come from the command line itself. The
  // check after the loop then shows that no row compressed it.
  camera_photo("x.jpg");
  for (const Row& row : rows) {
    const Finished run = cli(row.arguments);
    const std::string shown = ::testing::PrintToString(row.arguments);
    EXPECT_EQ(run.exit_status, 2) << shown;
    // The three parts are checked apart, so the wording between them may change: the program's
    // name first, the reason, and the pointer to the help at the end.
    EXPECT_THAT(run.err, AllOf(StartsWith("trelvo-cli: "), HasSubstr(row.message),
                               HasSubstr("Try 'trelvo-cli --help' for more information.\n")))
        << shown;
    // Standard output stays empty, so a script reading it does not take a usage error for a
    // report.
    EXPECT_EQ(run.out, "") << shown;
  }
  EXPECT_FALSE(file_exists(dir.file("x_compressed.jpg"))) << "a refused command line ran";
}

TEST_F(CliTest, HelpNamesEveryOptionAndVersionNamesTheProgram) {
  // Help that was asked for goes to standard output with status 0, unlike the pointer to it on a
  // bad command line, which goes to standard error with status 2.
  const Finished help = cli({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_THAT(help.out, StartsWith("Usage: trelvo-cli [OPTION]... PATH...\n"));
  for (const char* option :
       {"-q, --quality", "-m, --max-size", "-j, --jobs", "--json", "--quiet", "--never-larger",
        "--keep-dates", "--target-size=SIZE", "--skip-existing", "--strip-private",
        "--keep-metadata", "--convert-photos", "--files-from=FILE", "-0, --null", "--help",
        "--version", "Exit status"}) {
    EXPECT_THAT(help.out, HasSubstr(option));
  }
  const Finished version = cli({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_THAT(version.out, ContainsRegex("^trelvo-cli [0-9]+\\.[0-9]+\\.[0-9]+\n$"));
}

TEST_F(CliTest, CompressesAFolderTreeOfMixedKindsAsAddFolderWalksIt) {
  // The two photos differ in their number, 10 and 2. Sorted byte by byte, 10 would come first; the
  // natural order expected below puts 2 before 10. Their names also carry letters outside ASCII
  // through the walk, the report and the copy's name.
  const std::string photo = camera_photo("shoot/Ảnh chụp 10.jpg");
  const std::string photo2 = camera_photo("shoot/Ảnh chụp 2.jpg");
  const std::string bmp = copy_of(testing::fixture("bmp/rgb24.bmp"), "shoot/old scan.bmp");
  const std::string docx = document("report.docx", "shoot/docs/report.docx");
  const std::string pdf = document("report.pdf", "shoot/docs/report.pdf");
  // Three entries the walk must not compress: a file already named as a copy, a picture inside a
  // "_tmp_extract_" folder, and a text file. Of these, just the text file is counted in the
  // "Skipped: 1" line, and the five files made above it are the whole list.
  copy_of(LANDSCAPE, "shoot/earlier_compressed.jpg");
  copy_of(LANDSCAPE, "shoot/_tmp_extract_7/inside.jpg");
  testing::write_bytes(dir.file("shoot/notes.txt"), "not a picture");

  const Finished run = cli({"shoot"});
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  // Not a terminal: one plain line per file, in natural order, folders' own files first.
  const std::vector<std::string> expected_order = {
      "[1/5] shoot/old scan.bmp: ", "[2/5] shoot/Ảnh chụp 2.jpg: ", "[3/5] shoot/Ảnh chụp 10.jpg: ",
      "[4/5] shoot/docs/report.docx: ", "[5/5] shoot/docs/report.pdf: "};
  // Finds the lines one after the other, each searched for from just past the start of the one
  // before. A line that came too early is then not found at all and stops the test. The very first
  // line has no line feed before it, so it is recognized by the output starting with it, which
  // gives position 0.
  std::size_t at = 0;
  for (const std::string& start : expected_order) {
    const std::size_t found = run.out.find("\n" + start, at == 0 ? 0 : at);
    const std::size_t first = run.out.starts_with(start) ? 0 : found;
    ASSERT_NE(first, std::string::npos) << start << "\n" << run.out;
    EXPECT_GE(first, at) << start << " out of order\n" << run.out;
    at = first + 1;
  }
  // The sizes and the percentage depend on the encoder, so patterns check their form; the counts
  // in the summary are fixed by the files made above and are compared exactly.
  EXPECT_THAT(run.out, ContainsRegex("\\[2/5\\] shoot/Ảnh chụp 2.jpg: [0-9.]+ [KM]B → [0-9.]+ KB "
                                     "\\(reduced [0-9]+\\.[0-9]%\\)\n"));
  EXPECT_THAT(run.out, HasSubstr("\nSuccess: 5/5 file(s)\nFailed: 0/5 file(s)\n"
                                 "Total original size: "));
  EXPECT_THAT(run.out, ContainsRegex("\nSaved: [0-9.]+ MB \\([0-9]+\\.[0-9]%\\)\n"));
  EXPECT_THAT(run.out, HasSubstr("Skipped: 1 file(s) of unsupported kinds in the folders\n"));

  expect_good_picture_copy(photo, dir.file("shoot/Ảnh chụp 10_compressed.jpg"), 1280);
  expect_good_picture_copy(photo2, dir.file("shoot/Ảnh chụp 2_compressed.jpg"), 1280);
  const std::string bmp_copy = dir.file("shoot/old scan_compressed.bmp");
  ASSERT_TRUE(file_exists(bmp_copy));
  // The bitmap is held to a tighter limit than the photos: a mean difference below 1.0, where
  // expect_good_picture_copy allows 6.0.
  EXPECT_LT(testing::judge_picture(bmp, bmp_copy).mean_difference, 1.0);

  const std::string docx_copy = dir.file("shoot/docs/report_compressed.docx");
  EXPECT_LT(file_size_of(docx_copy), file_size_of(docx));
  // Each entry holds a picture's path in the package, its width and its height. One entry of 960
  // by 1280 shows that the picture inside the document was shrunk to the default limit and still
  // opens.
  const std::vector<std::string> media = testing::judge_package(docx_copy);
  ASSERT_EQ(media.size(), 1u) << "the copy's pictures do not open";
  EXPECT_THAT(media[0], ContainsRegex("^word/media/[^ ]+ 960 1280$"));

  const std::string pdf_copy = dir.file("shoot/docs/report_compressed.pdf");
  EXPECT_LT(file_size_of(pdf_copy), file_size_of(pdf));
  // The PDF is judged in two ways: qpdf must find nothing wrong with its structure, and its pages
  // are drawn beside the original's. The page count is compared with qpdf's count of the original,
  // so a page lost in the copy is noticed.
  EXPECT_EQ(testing::qpdf_problems(pdf_copy), "");
  const testing::PdfVerdict pages = testing::judge_pdf(pdf, pdf_copy);
  ASSERT_TRUE(pages.rendered);
  EXPECT_EQ(pages.pages, testing::qpdf_page_count(pdf));
  EXPECT_LT(pages.worst_mean_difference, 4.0)
      << "a page of the copy does not look like the original";

  // The two pictures passed over by the walk must have no copy, even though each is of a supported
  // kind.
  EXPECT_FALSE(file_exists(dir.file("shoot/earlier_compressed_compressed.jpg")));
  EXPECT_FALSE(file_exists(dir.file("shoot/_tmp_extract_7/inside_compressed.jpg")));
  EXPECT_EQ(files_named(dir.path(), ".tmp"), std::vector<std::string>{});
}

TEST_F(CliTest, JsonGivesEveryFileInListOrderThenTheSummary) {
  // The quotes and the tab must be escaped in JSON and come back unchanged. The hexadecimal escape
  // for the accented letter ends where it should because the "n" after it is not a hexadecimal
  // digit.
  const std::string odd = "say \"cheese\" \xE1\xBA\xA3nh\tone.jpg";  // quotes, a tab
  camera_photo(odd);
  camera_photo("-dash.jpg");
  testing::write_bytes(dir.file("notes.txt"), "plain text");

  // The "--" ends the options, so "-dash.jpg" after it is taken as a path. The list mixes two good
  // photos, a path that does not exist and an unsupported kind, and names the first photo twice.
  const Finished run =
      cli({"--json", "-m", "1024", "--", odd, "missing/photo.jpg", "notes.txt", "-dash.jpg", odd});
  // Two of the four files fail, which gives status 1. With --json the failures are told in the
  // records, so standard error stays empty.
  EXPECT_EQ(run.exit_status, 1) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<JsonObject> objects = testing::read_json_lines(run.out);
  ASSERT_EQ(objects.size(), 5u) << run.out;  // the repeated path runs once

  const JsonObject& first = objects[0];
  EXPECT_EQ(first.at("type"), json_text("file"));
  EXPECT_EQ(first.at("path"), json_text(odd));
  EXPECT_EQ(first.at("success"), json_bool(true));
  EXPECT_EQ(first.at("original_size"),
            json_number(static_cast<long long>(file_size_of(dir.file(odd)))));
  const std::string odd_copy = "say \"cheese\" \xE1\xBA\xA3nh\tone_compressed.jpg";
  EXPECT_EQ(first.at("compressed_size"),
            json_number(static_cast<long long>(file_size_of(dir.file(odd_copy)))));
  // Only the kind is checked, a number: its value depends on how well the photo was compressed.
  EXPECT_EQ(first.at("percent_reduced").kind, 'n');
  EXPECT_EQ(first.at("output"), json_text(odd_copy));
  EXPECT_EQ(first.at("error"), json_null());
  // The reader flattens a list: "log" holds its length, of kind 'l', and "log[0]" its first
  // element.
  EXPECT_EQ(first.at("log"), (testing::JsonValue{'l', "1"}));
  EXPECT_EQ(first.at("log[0]"), json_text("   Optimizing image directly..."));
  expect_good_picture_copy(dir.file(odd), dir.file(odd_copy), 1024);

  // A missing file keeps its place in the list and gets a record of its own; its size is given as
  // 0, and there is no output. The files after it are still compressed.
  const JsonObject& missing = objects[1];
  EXPECT_EQ(missing.at("path"), json_text("missing/photo.jpg"));
  EXPECT_EQ(missing.at("success"), json_bool(false));
  EXPECT_EQ(missing.at("original_size"), json_number(0));
  EXPECT_EQ(missing.at("output"), json_null());
  EXPECT_EQ(missing.at("error"),
            json_text("Cannot open 'missing/photo.jpg': No such file or directory"));

  EXPECT_EQ(objects[2].at("path"), json_text("notes.txt"));
  EXPECT_EQ(objects[2].at("success"), json_bool(false));
  // "plain text" is 10 bytes long. The size is reported although the kind is not supported, but
  // with no copy there is no percentage, so that field is null and not 0.
  EXPECT_EQ(objects[2].at("original_size"), json_number(10));
  EXPECT_EQ(objects[2].at("percent_reduced"), json_null());
  EXPECT_THAT(objects[2].at("error").text, HasSubstr(".txt"));

  EXPECT_EQ(objects[3].at("path"), json_text("-dash.jpg"));
  EXPECT_EQ(objects[3].at("output"), json_text("-dash_compressed.jpg"));
  EXPECT_TRUE(file_exists(dir.file("-dash_compressed.jpg")));

  const JsonObject& summary = objects[4];
  EXPECT_EQ(summary.at("type"), json_text("summary"));
  EXPECT_EQ(summary.at("total"), json_number(4));
  EXPECT_EQ(summary.at("processed"), json_number(4));
  EXPECT_EQ(summary.at("succeeded"), json_number(2));
  EXPECT_EQ(summary.at("failed"), json_number(2));
  // The summary's sizes add up just the two photos that succeeded. The 10 bytes of notes.txt are
  // left out, or the total saving would count a file that has no copy.
  const long long originals =
      static_cast<long long>(file_size_of(dir.file(odd)) + file_size_of(dir.file("-dash.jpg")));
  EXPECT_EQ(summary.at("original_size"), json_number(originals));
  EXPECT_EQ(summary.at("compressed_size"),
            json_number(static_cast<long long>(file_size_of(dir.file(odd_copy)) +
                                               file_size_of(dir.file("-dash_compressed.jpg")))));
  // The text file was named on the command line, so it is a failed file; the skipped count is for
  // unsupported files met inside folders.
  EXPECT_EQ(summary.at("skipped_unsupported"), json_number(0));
  EXPECT_EQ(summary.at("stopped"), json_bool(false));
}

// Where a backslash is an ordinary character of a file name, the copy of "a\b.jpg" belongs
// beside it, not in the folder "a" over a file of the user's.
TEST_F(CliTest, ANameWithABackslashGetsItsCopyBesideIt) {
  // The doubled backslash in the source is a single one in the name. The folder "a" made next,
  // with a file where a split path would lead, turns a wrong reading of the name into a visible
  // overwrite.
  const std::string photo = camera_photo("shoot/a\\b.jpg");
  fs::create_directory(fs_path(dir.file("shoot/a")));
  testing::write_bytes(dir.file("shoot/a/b_compressed.jpg"), "the user's own file");
  const Finished run = cli({"shoot/a\\b.jpg"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  expect_good_picture_copy(photo, dir.file("shoot/a\\b_compressed.jpg"), 1280);
  EXPECT_EQ(testing::read_bytes(dir.file("shoot/a/b_compressed.jpg")), "the user's own file");
}

TEST_F(CliTest, SettingsReachEveryFile) {
  const std::string photo = camera_photo("p.jpg");
  struct Row {
    std::vector<std::string> options;
    int longest_side;
  };
  // The rows cover the default and three ways of writing the option: value apart, after "=", and
  // joined to the letter. The photo is 2400 high, so 0, meaning no limit, leaves 2400, and the
  // other values show up directly as the longest side.
  const std::vector<Row> rows = {
      {{}, 1280}, {{"-m", "0"}, 2400}, {{"--max-size=1024"}, 1024}, {{"-m1920", "-j1"}, 1920}};
  // Each run writes over the copy of the run before, so the size measured belongs to this row's
  // options.
  for (const Row& row : rows) {
    std::vector<std::string> arguments = row.options;
    arguments.push_back("p.jpg");
    const Finished run = cli(arguments);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    expect_good_picture_copy(photo, dir.file("p_compressed.jpg"), row.longest_side);
  }
  ASSERT_EQ(cli({"-q", "20", "p.jpg"}).exit_status, 0);
  // Measured before the next run replaces the copy. At quality 90 the copy must be more than twice
  // as large as at 20, a gap too wide to come from anything but the setting.
  const std::uint64_t at_20 = file_size_of(dir.file("p_compressed.jpg"));
  ASSERT_EQ(cli({"--quality", "90", "p.jpg"}).exit_status, 0);
  EXPECT_LT(at_20 * 2, file_size_of(dir.file("p_compressed.jpg"))) << "the quality did not reach";
}

TEST_F(CliTest, QuietSaysOnlyWhatFailedAndTheStatusSaysTheRest) {
  camera_photo("good.jpg");
  testing::write_bytes(dir.file("broken.png"), "not a png at all");

  Finished run = cli({"--quiet", "good.jpg"});
  EXPECT_EQ(run.exit_status, 0);
  // Both streams are joined, so a word on either one fails the check.
  EXPECT_EQ(run.out + run.err, "");

  // A good file, a file with the wrong content and a path that does not exist, in one run. The
  // good one goes unmentioned, the other two each get a line on standard error, and standard
  // output stays empty.
  run = cli({"--quiet", "good.jpg", "broken.png", "gone"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, StartsWith("trelvo-cli: broken.png: "));
  EXPECT_THAT(run.err, HasSubstr("\ntrelvo-cli: gone: Cannot open 'gone': No such file or "
                                 "directory\n"));
}

// The workers' standard error is the terminal's: what libraries warn of while they read a file
// reaches it only as the file's failure or as a line of the file's log.
TEST_F(CliTest, LibraryWarningsReachTheTerminalOnlyAsTheFilesOwnLines) {
  // One script makes the three test files: a TIFF, a PNG and a PDF, each with a fault that its
  // library warns about. The C++ raw string leaves Python's own escapes, such as b"\0", for Python
  // to read.
  const std::string script = dir.file("make.py");
  testing::write_bytes(script, R"(import struct, sys, zlib
from PIL import Image
out = sys.argv[1] + "/"
# One uncompressed RGBA strip whose StripByteCounts claims 100 bytes.
Image.new("RGBA", (64, 48), (200, 100, 50, 128)).save(out + "bogus.tif")
tiff = bytearray(open(out + "bogus.tif", "rb").read())
ifd = struct.unpack_from("<I", tiff, 4)[0]
for i in range(struct.unpack_from("<H", tiff, ifd)[0]):
    entry = ifd + 2 + 12 * i
    if struct.unpack_from("<H", tiff, entry)[0] == 279:
        struct.pack_into("<HII", tiff, entry + 2, 4, 1, 100)
open(out + "bogus.tif", "wb").write(tiff)
# A PNG whose gAMA chunk says 0, which libpng ignores with a warning.
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + bytes(range(48)) for _ in range(16))
open(out + "zero_gamma.png", "wb").write(b"\x89PNG\r\n\x1a\n" +
    chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0)) +
    chunk(b"gAMA", struct.pack(">I", 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
# LibreOffice's PDF with the end of its first JPEG zeroed, which MuPDF's libjpeg warns about.
pdf = bytearray(open(sys.argv[2], "rb").read())
start = pdf.find(b"stream", pdf.find(b"/DCTDecode")) + len(b"stream")
start += len(pdf[start:]) - len(pdf[start:].lstrip(b"\r\n"))
end = pdf.find(b"endstream", start)
pdf[start + (end - start) * 4 // 10:end - 2] = bytes(end - 2 - start - (end - start) * 4 // 10)
open(out + "cut_jpeg.pdf", "wb").write(pdf)
)");
  int status = 0;
  // The first argument is the folder to write into, the second the PDF that is to be damaged.
  const std::string made =
      testing::command_output("/usr/bin/python3 " + testing::shell_quoted(script) + " " +
                                  testing::shell_quoted(dir.file("")) + " " +
                                  testing::shell_quoted(testing::fixture("libreoffice/report.pdf")),
                              status);
  ASSERT_EQ(status, 0) << made;

  // This warning makes the file fail: the library's words appear inside the file's one error line,
  // and no copy is written. The PNG below shows the other way out, where the file succeeds and the
  // warning is a line of its log.
  const Finished damaged = cli({"--quiet", "bogus.tif"});
  EXPECT_EQ(damaged.exit_status, 1);
  EXPECT_EQ(damaged.err,
            "trelvo-cli: bogus.tif: damaged TIFF data (Bogus \"StripByteCounts\" field, ignoring "
            "and calculating from imagelength)\n");
  EXPECT_FALSE(file_exists(dir.file("bogus_compressed.tif")));

  // libpng says so each time libvips opens the file; the log says it once.
  const Finished warned = cli({"--json", "zero_gamma.png"});
  EXPECT_EQ(warned.exit_status, 0);
  EXPECT_EQ(warned.err, "");
  const std::vector<JsonObject> objects = testing::read_json_lines(warned.out);
  ASSERT_EQ(objects.size(), 2u);
  // Two lines: the one that tells of the work, at index 0, and the warning, at index 1. A warning
  // repeated for each opening of the file would make the count larger.
  EXPECT_EQ(objects[0].at("log"), (testing::JsonValue{'l', "2"}));
  EXPECT_EQ(objects[0].at("log[1]"),
            json_text("   Image library warning: gAMA: gamma value out of range"));

  // libjpeg under MuPDF has no log of its own: its warning is the file's too.
  const Finished cut = cli({"--verbose", "cut_jpeg.pdf"});
  // With --verbose the log lines are printed on standard output, so the warning must be there and
  // standard error must stay empty.
  EXPECT_EQ(cut.err, "");
  EXPECT_THAT(cut.out, HasSubstr("   Image library warning: Corrupt JPEG data: premature end of "
                                 "data segment\n"));
}

TEST_F(CliTest, AFolderWithoutSupportedFilesIsNotAnError) {
  fs::create_directory(fs_path(dir.file("empty")));
  testing::write_bytes(dir.file("empty/notes.txt"), "x");
  // No file to work on is still a successful run: the remark goes to standard error, the status is
  // 0, and the JSON output holds nothing but a summary. Its counts separate the two cases, 0 files
  // in the list and 1 passed over as unsupported.
  const Finished run = cli({"--json", "empty"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_THAT(run.err, HasSubstr("no files of supported kinds"));
  const std::vector<JsonObject> objects = testing::read_json_lines(run.out);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].at("total"), json_number(0));
  EXPECT_EQ(objects[0].at("skipped_unsupported"), json_number(1));
}

// The pictures in a folder that cannot be read are not compressed, and the run says so: one
// failed line for each such folder, whatever stopped the walk there.
TEST_F(CliTest, EveryFolderThatCannotBeReadIsAFailedLineOfItsOwn) {
  // Root reads any folder, so there the run is another user's, who may write the copies.
  const bool as_other_user = ::geteuid() == 0;
  // Serves both ways of running the test: as an ordinary user the program runs here directly, and
  // as root it is handed to another user, who must be able to reach the folder. If that user
  // cannot, the test is skipped with the reason.
  const testing::FolderForAnotherUser tree;
  if (as_other_user && !tree.unreachable_reason().empty()) {
    GTEST_SKIP() << tree.unreachable_reason();
  }
  camera_photo(tree, "shoot/a.jpg");
  camera_photo(tree, "shoot/b.jpg");
  camera_photo(tree, "shoot/sub/c.jpg");
  camera_photo(tree, "shoot/private/hidden.jpg");
  // The second unreadable folder, this one because its path grows too long and not because of its
  // permissions. The picture in it, like hidden.jpg in the closed folder, must not appear in the
  // counts.
  testing::make_folder_too_deep_to_read(tree.file("shoot"), "deep.jpg");
  fs::permissions(fs_path(tree.file("shoot/private")), fs::perms::none);
  std::vector<std::string> command = {testing::cli_program(), "shoot"};
  if (as_other_user) {
    // The copies are written beside the inputs, so the other user needs to write in these two
    // folders. "shoot/private" is left out on purpose and stays closed.
    for (const char* folder : {"shoot", "shoot/sub"}) {
      fs::permissions(fs_path(tree.file(folder)), fs::perms::all);
    }
    command = tree.as_other_user({testing::copy_cli_program(tree), "shoot"});
  }

  testing::Program cli_run(command.front(), {command.begin() + 1, command.end()},
                           utf8_of(tree.path()));
  const Finished run = cli_run.wait();
  // Opens the folder again before the checks, whatever they find, so that the tree can be removed
  // when the test ends.
  fs::permissions(fs_path(tree.file("shoot/private")), fs::perms::owner_all);

  EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("] shoot/private: ERROR: Cannot read folder 'shoot/private': "
                                 "Permission denied\n"));
  // The deep path is made of folders named with the letter d, and the walk may give up at a depth
  // that depends on where the test's folder is, so the pattern accepts any number of levels.
  EXPECT_THAT(run.out, ContainsRegex("\\] shoot/d+(/d+)*: ERROR: Cannot read folder "
                                     "'shoot/d+(/d+)*': File name too long\n"));
  // Five entries: a.jpg, b.jpg and sub/c.jpg succeed, and the two unreadable folders fail as one
  // entry each.
  EXPECT_THAT(run.out, HasSubstr("\nSuccess: 3/5 file(s)\nFailed: 2/5 file(s)\n"));
  EXPECT_TRUE(file_exists(tree.file("shoot/sub/c_compressed.jpg")));
}

// A named pipe is refused in the same words whether it is named or met in a folder, and without
// A temporary folder too full for LibreOffice's files: the .doc fails saying so, never that
// LibreOffice is missing nor with its bare exit status. The folder is a small file system of the
// test's own, mounted in a mount namespace that ends with the run.
TEST_F(CliTest, AFullTemporaryFolderIsNamedWhenADocCannotBeConverted) {
  ASSERT_TRUE(make_report_doc());
  ASSERT_TRUE(file_exists(dir.file("report.doc")));
  // Tries the very step the test depends on before using it, since being root does not guarantee
  // that a namespace can be made.
  if (::geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0) {
    GTEST_SKIP() << "a mount namespace of its own needs root";
  }
  // Left with no room at all, then with room for the work folder but not for LibreOffice's.
  for (const char* room : {"0", "48"}) {
    SCOPED_TRACE(std::string(room) + " KiB left");
    // $1 is the mount point, $2 the KiB to leave free and $3 the program. The file system holds 2
    // MiB, which is 2048 KiB, so with 48 the filler takes 2000 blocks of 1 KiB and 48 KiB are
    // left; with 0 it is filled up. TMPDIR is set for the program alone.
    const std::string script =
        "mount -t tmpfs -o size=2m tmpfs \"$1\" && "
        "dd if=/dev/zero of=\"$1/fill\" bs=1k count=$((2048 - $2)) 2>/dev/null; "
        "TMPDIR=\"$1\" \"$3\" report.doc";
    fs::create_directory(fs_path(dir.file("small")));
    // The "sh" after the script becomes $0, so that the folder, the room and the program arrive as
    // $1, $2 and $3.
    testing::Program run_in_namespace(
        "/usr/bin/unshare",
        {"-m", "/bin/sh", "-c", script, "sh", dir.file("small"), room, testing::cli_program()},
        utf8_of(dir.path()));
    const Finished run = run_in_namespace.wait(std::chrono::seconds(180));
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    // Either message will do, as the room left decides which step fails first: the first says that
    // no work folder could be made in the temporary folder, the second that LibreOffice could not
    // make its profile there.
    EXPECT_THAT(run.out, ContainsRegex("report.doc: ERROR: (Không nén được .doc vì không tạo được "
                                       "thư mục làm việc trong thư mục tạm|LibreOffice không tạo "
                                       "được hồ sơ làm việc của nó trong thư mục tạm)"));
    // The two phrases mean "not installed" and "exit status": neither may appear, since both would
    // send the user after the wrong cause.
    EXPECT_THAT(run.out, Not(HasSubstr("chưa cài")));
    EXPECT_THAT(run.out, Not(HasSubstr("mã thoát")));
    // The mount existed just inside the namespace, so out here this is an ordinary folder, cleared
    // for the next round.
    fs::remove_all(fs_path(dir.file("small")));
  }
}

// The .doc route starts LibreOffice from inside the worker's sandbox and its box, which it must
// not notice: a box that could not be made would be named in the summary.
TEST_F(CliTest, ADocGetsItsCopyFromAConfinedWorker) {
  ASSERT_TRUE(make_report_doc());
  const Finished run = cli({"--json", "report.doc"});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  const std::vector<JsonObject> objects = testing::read_json_lines(run.out);
  ASSERT_EQ(objects.size(), 2u) << run.out;
  EXPECT_EQ(objects[0].at("success"), json_bool(true)) << run.out;
  // Null means that no worker, nor LibreOffice under it, reported running with less confinement
  // than intended.
  EXPECT_EQ(objects[1].at("unconfined"), json_null());
  // These four bytes begin the compound file format of a true .doc, so a copy left in the .docx
  // form, which is a ZIP archive, would be caught.
  EXPECT_TRUE(read_file_head(dir.file("report_compressed.doc"), 8).starts_with("\xD0\xCF\x11\xE0"));
}

// Where user namespaces are not allowed, bubblewrap refuses to make the box: the .doc is still
// converted, under the worker's own confinement, and the log says once why LibreOffice is not
// in its box.
TEST_F(CliTest, ADocIsConvertedWithoutABoxWhenNoneCanBeMadeAndTheLogSaysWhy) {
  ASSERT_TRUE(make_report_doc());
  fs::create_directory(fs_path(dir.file("bin")));
  // A script that takes bubblewrap's name and refuses as the real one does: a message on standard
  // error and status 1.
  testing::write_bytes(
      dir.file("bin/bwrap"),
      "#!/bin/sh\necho 'bwrap: No permissions to create a new namespace' >&2\nexit 1\n");
  // Any user's to run: a worker of root's runs as nobody.
  fs::permissions(fs_path(dir.file("bin/bwrap")),
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin";
  // The program inherits this process's environment, so the folder with the script goes to the
  // front of PATH and is found before a real bwrap. The old value is put back right after the run,
  // before a failed check can end the test.
  ASSERT_EQ(::setenv("PATH", (dir.file("bin") + ":" + path).c_str(), 1), 0);
  const Finished run = cli({"--json", "report.doc"});
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  const std::vector<JsonObject> objects = testing::read_json_lines(run.out);
  ASSERT_EQ(objects.size(), 2u) << run.out;
  EXPECT_EQ(objects[0].at("success"), json_bool(true)) << run.out;
  // The first part is the program's own wording, and the end is what the script wrote on standard
  // error, passed on word for word. The log shows it after "Sandbox off: ", the summary without
  // that prefix.
  const std::string why =
      "LibreOffice runs without a box of its own: bubblewrap cannot make a box here: bwrap: No "
      "permissions to create a new namespace";
  EXPECT_EQ(objects[0].at("log[0]"), json_text("Sandbox off: " + why)) << run.out;
  EXPECT_EQ(objects[1].at("unconfined"), json_text(why));
  EXPECT_TRUE(read_file_head(dir.file("report_compressed.doc"), 8).starts_with("\xD0\xCF\x11\xE0"));
}

// A worker reads only its input's folder: a link is read in the folder it points into, and its
// copy is written beside the link, in a folder of its own.
TEST_F(CliTest, ALinkToAPhotoElsewhereGetsItsCopyBesideTheLink) {
  // The real photo and the link to it are in different folders. The copy must be named after the
  // link and lie beside it, and the last check shows that none appeared beside the real photo.
  const std::string real = camera_photo("elsewhere/real.jpg");
  fs::create_directories(fs_path(dir.file("here")));
  fs::create_symlink(fs_path(real), fs_path(dir.file("here/link.jpg")));
  // A plain photo in the link's own folder, so that one run has to deal with both kinds of input.
  camera_photo("here/own.jpg");
  const Finished run = cli({"-m", "1024", "here/own.jpg", "here/link.jpg"});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  expect_good_picture_copy(real, dir.file("here/link_compressed.jpg"), 1024);
  EXPECT_FALSE(file_exists(dir.file("elsewhere/real_compressed.jpg")));
}

// The folder walk takes .hif, and a confined worker reads every page of a TIFF and every picture
// of a HEIF file, each page through a view of its own on the input.
TEST_F(CliTest, AFolderOfPicturesOfSeveralPagesGetsWholeCopies) {
  TRELVO_NEEDS(testing::have_program("tiffinfo") && testing::have_program("heif-enc") &&
                   testing::have_program("heif-info"),
               "tiffinfo or libheif's tools are missing");
  fs::create_directories(fs_path(dir.file("scans")));
  const std::string pictures = testing::shell_quoted(dir.file("scans")) + "/";
  // Makes a TIFF with three pages of different shapes, 2400x1600, 800x1600 and 1500x1500, then
  // takes its first two pages out as PNG files and packs them into one HEIF file. The folder so
  // holds four inputs, all made by other programs.
  testing::command_output("cd " + pictures +
                          " && convert -size 2400x1600 gradient:red-blue -size 800x1600 "
                          "gradient:green-white -size 1500x1500 plasma:fractal pages.tif && "
                          "convert pages.tif[0] one.png && convert pages.tif[1] two.png && "
                          "heif-enc -q 80 -o burst.hif one.png two.png >/dev/null");
  const Finished run = cli({"--json", "-m", "1024", "scans"});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  // burst.hif, one.png, pages.tif and two.png, then the summary.
  const std::vector<JsonObject> objects = testing::read_json_lines(run.out);
  ASSERT_EQ(objects.size(), 5u) << run.out;
  const std::string tiff =
      testing::command_output("tiffinfo " + pictures + "pages_compressed.tif 2>&1");
  // The limit of 1024 applies to each page by itself: 2400x1600 becomes 1024x682, as 1600 * 1024 /
  // 2400 is 682.67 cut to a whole number, 800x1600 becomes 512x1024, and the square page
  // 1024x1024. "rror" matches both "Error" and "error" in the tool's output.
  EXPECT_THAT(tiff,
              AllOf(ContainsRegex("Image Width: 1024 Image Length: 682"),
                    ContainsRegex("Image Width: 512 Image Length: 1024"),
                    ContainsRegex("Image Width: 1024 Image Length: 1024"), Not(HasSubstr("rror"))));
  const std::string heif =
      testing::command_output("heif-info " + pictures + "burst_compressed.hif 2>/dev/null");
  // The first picture must still be marked as the primary one, and the second must be there
  // without that mark: after its id comes something other than a comma.
  EXPECT_THAT(heif, AllOf(ContainsRegex(R"(image: 1024x682 \(id=[0-9]+\), primary)"),
                          ContainsRegex(R"(image: 512x1024 \(id=[0-9]+\)[^,])")));
}

TEST_F(CliTest, WorkersTurnedOffForDebuggingSaySoOnceInTheLogAndTheSummary) {
  camera_photo("one.jpg");
  camera_photo("two.jpg");
  // The program inherits the variable, and it is removed right after the run, so that later tests
  // have their workers confined again.
  ASSERT_EQ(::setenv("TRELVO_NO_SANDBOX", "1", 1), 0);
  // With one job the files are worked on one after the other, so the notice must be in the first
  // file's log and missing from the second's. The summary tells it again for a reader who looks
  // just there.
  const Finished run = cli({"--json", "-j", "1", "one.jpg", "two.jpg"});
  ::unsetenv("TRELVO_NO_SANDBOX");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const std::vector<JsonObject> objects = testing::read_json_lines(run.out);
  ASSERT_EQ(objects.size(), 3u) << run.out;
  EXPECT_EQ(objects[0].at("log[0]"), json_text("Sandbox off: turned off by TRELVO_NO_SANDBOX=1"));
  EXPECT_THAT(objects[1].at("log[0]").text, Not(StartsWith("Sandbox")));
  EXPECT_EQ(objects[2].at("unconfined"), json_text("turned off by TRELVO_NO_SANDBOX=1"));
}

// being opened, which would wait for a writer for ever.
TEST_F(CliTest, ANamedPipeIsNotARegularFileWhereverItComesFrom) {
  fs::create_directory(fs_path(dir.file("folder")));
  // A pipe with a picture's extension, so that neither the folder walk nor the choice by kind
  // rejects it on its name.
  ASSERT_EQ(::mkfifo(dir.file("folder/met.jpg").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(dir.file("named.jpg").c_str(), 0600), 0);
  const Finished run = cli({"folder", "named.jpg"});
  EXPECT_THAT(run.out, HasSubstr("ERROR: 'folder/met.jpg' is not a regular file\n"));
  EXPECT_THAT(run.out, HasSubstr("ERROR: 'named.jpg' is not a regular file"));
}

// A terminal: the bar is redrawn in place and cleared before every line and the summary.
TEST_F(CliTest, OnATerminalAProgressBarIsRedrawnInPlace) {
  camera_photo("a.jpg");
  camera_photo("b.jpg");
  int status = 0;
  // script runs the command on a pseudo-terminal: -e hands back its exit status, -c gives the
  // command and -q drops script's own messages. COLUMNS fixes the width that the bar is drawn for,
  // and one job makes the files finish in order.
  const std::string screen = testing::command_output(
      "cd " + testing::shell_quoted(utf8_of(dir.path())) + " && COLUMNS=100 script -qec " +
          testing::shell_quoted(testing::cli_program() + " -j 1 a.jpg b.jpg") + " /dev/null",
      status);
  EXPECT_EQ(status, 0) << screen;
  // A carriage return followed by ESC [K goes back to the start of the line and erases it. With 0
  // of 2 files done the bar is made of dashes alone; the next check expects some "#" and an
  // estimated time after the first file.
  EXPECT_THAT(screen, ContainsRegex("\r\x1B\\[K\\[-+\\] 0/2  saved 0\\.0 KB"));
  EXPECT_THAT(screen, ContainsRegex("\r\x1B\\[K\\[#+-+\\] 1/2  saved [0-9.]+ [KM]B  ETA [0-9]+s"));
  EXPECT_THAT(screen, HasSubstr("\r\x1B[K[2/2] b.jpg: "));
  // The bar is erased before the summary, which is set off by an empty line. The line feed shows
  // as "\r\n" because the terminal adds the carriage return.
  EXPECT_THAT(screen, HasSubstr("\r\x1B[K\r\nSuccess: 2/2 file(s)"));
}

// The two tight fixtures come from other programs: the PngSuite's 1-bit 32 x 32 grey picture and a
// small gradient ImageMagick saved at quality 30. Without the option their copies are no smaller.
TEST_F(CliTest, NeverLargerKeepsTheInputsOwnBytesWhereTheCopyIsNoSmaller) {
  copy_of(testing::fixture("png/basn0g01.png"), "tight.png");
  int status = 0;
  const std::string made =
      testing::command_output("convert -size 96x64 gradient:red-blue -quality 30 " +
                                  testing::shell_quoted(dir.file("tight.jpg")),
                              status);
  ASSERT_EQ(status, 0) << made;
  camera_photo("photo.jpg");
  struct Row {
    const char* input;
    const char* copy;
    bool kept;
  };
  const std::vector<Row> rows = {{"tight.png", "tight_compressed.png", true},
                                 {"tight.jpg", "tight_compressed.jpg", true},
                                 {"photo.jpg", "photo_compressed.jpg", false}};
  // A run without the option first, to prove the premise: if a copy of a tight input came out
  // smaller than its input, the test below would show nothing about keeping the original.
  ASSERT_EQ(cli({"tight.png", "tight.jpg"}).exit_status, 0);
  for (const Row& row : rows) {
    // The photo is the counterexample, which does get smaller; it has no copy yet at this point.
    if (!row.kept) continue;
    ASSERT_GE(file_size_of(dir.file(row.copy)), file_size_of(dir.file(row.input)))
        << row.input << " is not tight enough to show anything";
  }

  // Writes over the copies just made, so the bytes compared below come from this run.
  const Finished run = cli({"--json", "--never-larger", "tight.png", "tight.jpg", "photo.jpg"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<JsonObject> objects = testing::read_json_lines(run.out);
  // One record for each row, in the rows' order, and the summary after them.
  ASSERT_EQ(objects.size(), rows.size() + 1) << run.out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.input);
    const std::string original = testing::read_bytes(dir.file(row.input));
    const std::string copy = testing::read_bytes(dir.file(row.copy));
    EXPECT_EQ(objects[i].at("success"), json_bool(true));
    EXPECT_EQ(objects[i].at("kept_original"), json_bool(row.kept));
    EXPECT_EQ(objects[i].at("output"), json_text(row.copy));
    EXPECT_EQ(objects[i].at("compressed_size"), json_number(static_cast<long long>(copy.size())));
    if (row.kept) {
      // Compared inside EXPECT_TRUE so that a failure does not print the two files' binary
      // content.
      EXPECT_TRUE(copy == original) << "the kept copy is not the input byte for byte";
      EXPECT_EQ(objects[i].at("percent_reduced"), (testing::JsonValue{'n', "0.0"}));
    } else {
      expect_good_picture_copy(dir.file(row.input), dir.file(row.copy), 1280);
    }
  }
  // A kept original counts as a success, so the number is 3 and not 1.
  EXPECT_EQ(objects.back().at("succeeded"), json_number(3));
  EXPECT_EQ(files_named(dir.path(), ".tmp"), std::vector<std::string>{});

  const Finished human = cli({"--never-larger", "tight.jpg"});
  EXPECT_EQ(human.exit_status, 0);
  EXPECT_THAT(
      human.out,
      HasSubstr("(reduced 0.0%), the original kept: the compressed copy was not smaller\n"));
}

// The option reaches the worker: only with it does a re-encoded photo keep its copyright, and
// only without it does a document keep its author.
TEST_F(CliTest, StripPrivateReachesTheEngineThroughTheWorkers) {
  TRELVO_NEEDS(testing::have_program("exiftool"), "no exiftool");
  const std::string photo = camera_photo("photo.jpg");
  int status = 0;
  testing::command_output(
      "exiftool -q -overwrite_original '-Copyright=(c) Jane Roe' " + testing::shell_quoted(photo),
      status);
  ASSERT_EQ(status, 0);
  const std::string pdf = document("report.pdf", "report.pdf");
  // Gives the bare value of one tag, ended by a line feed, or an empty string when the file does
  // not have the tag.
  const auto tag = [&](const char* name, const std::string& file) {
    int ignored = 0;
    return testing::command_output(
        std::string("exiftool -s3 -") + name + " " + testing::shell_quoted(dir.file(file)),
        ignored);
  };
  // The document must have the entry to begin with, or its absence after --strip-private would
  // prove nothing.
  ASSERT_THAT(tag("Producer", "report.pdf"), HasSubstr("LibreOffice"));
  ASSERT_EQ(cli({"photo.jpg", "report.pdf"}).exit_status, 0);
  EXPECT_EQ(tag("Copyright", "photo_compressed.jpg"), "");
  EXPECT_THAT(tag("Producer", "report_compressed.pdf"), HasSubstr("LibreOffice"));
  // The same two files again, over the copies of the first run. The results change places: the
  // photo now keeps its note, and the PDF loses the program's name that its first copy still had.
  ASSERT_EQ(cli({"--strip-private", "photo.jpg", "report.pdf"}).exit_status, 0);
  EXPECT_EQ(tag("Copyright", "photo_compressed.jpg"), "(c) Jane Roe\n");
  EXPECT_EQ(tag("Producer", "report_compressed.pdf"), "");
}

TEST_F(CliTest, KeepMetadataReachesTheEngineThroughTheWorkersAndIsPartOfTheRecord) {
  TRELVO_NEEDS(testing::have_program("exiftool"), "no exiftool");
  const std::string photo = camera_photo("photo.jpg");
  int status = 0;
  testing::command_output(
      "exiftool -q -overwrite_original '-DateTimeOriginal=2024:05:06 07:08:09' "
      "-GPSLatitude=48.8584 -GPSLatitudeRef=N " +
          testing::shell_quoted(photo),
      status);
  ASSERT_EQ(status, 0);
  // Reads the copy anew at each call, since each run below replaces it.
  const auto tags = [&] {
    int ignored = 0;
    return testing::command_output("exiftool -s -DateTimeOriginal -GPSLatitude " +
                                       testing::shell_quoted(dir.file("photo_compressed.jpg")),
                                   ignored);
  };
  ASSERT_EQ(cli({"photo.jpg"}).exit_status, 0);
  EXPECT_EQ(tags(), "");
  // The copy from the plain run is still there and its input is unchanged, so --skip-existing
  // would pass over it if the option were not part of the record. The line names the settings as
  // the reason for making it again.
  const Finished kept = cli({"--keep-metadata", "--skip-existing", "photo.jpg"});
  ASSERT_EQ(kept.exit_status, 0);
  EXPECT_THAT(kept.out, HasSubstr("made with other settings"));
  EXPECT_THAT(tags(), HasSubstr("DateTimeOriginal                : 2024:05:06 07:08:09"));
  EXPECT_THAT(tags(), HasSubstr("GPSLatitude"));
  // With both options the date stays and the place goes: --strip-private takes the location out
  // even of metadata that is to be kept.
  ASSERT_EQ(cli({"--keep-metadata", "--strip-private", "photo.jpg"}).exit_status, 0);
  EXPECT_THAT(tags(), HasSubstr("DateTimeOriginal"));
  EXPECT_THAT(tags(), Not(HasSubstr("GPSLatitude")));
}

// The camera photo's copy meets 80 KB at lower settings and cannot reach 2,000 bytes; without the
// option both fields are null.
TEST_F(CliTest, TargetSizeSaysWhetherEachCopyIsWithinItAndByHowMuchNot) {
  camera_photo("photo.jpg");
  struct Row {
    const char* target;
    long long bytes;
    bool met;
  };
  // "80K" counts in units of 1024, so the limit is 80 << 10 = 81,920 bytes; a number without a
  // letter is plain bytes. The first target can be met, the second cannot.
  for (const Row& row : {Row{"80K", 80 << 10, true}, Row{"2000", 2000, false}}) {
    SCOPED_TRACE(row.target);
    const Finished run = cli({"--json", "--target-size", row.target, "photo.jpg"});
    // A missed target is not a failure: the status is 0 and the smallest copy reached is still
    // delivered.
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<JsonObject> objects = testing::read_json_lines(run.out);
    ASSERT_EQ(objects.size(), 2u) << run.out;
    const long long size = static_cast<long long>(file_size_of(dir.file("photo_compressed.jpg")));
    EXPECT_EQ(objects[0].at("compressed_size"), json_number(size));
    EXPECT_EQ(objects[0].at("target_met"), json_bool(row.met));
    // The distance is counted in bytes from the target: a copy of 5,000 bytes would miss 2,000 by
    // 3,000. A copy within the target reports 0, not a negative number.
    EXPECT_EQ(objects[0].at("target_missed_by"), json_number(row.met ? 0 : size - row.bytes));
    EXPECT_EQ(size <= row.bytes, row.met);
    const testing::PictureVerdict verdict =
        testing::judge_picture(dir.file("photo.jpg"), dir.file("photo_compressed.jpg"));
    ASSERT_TRUE(verdict.decoded);
    // The copy squeezed towards 2,000 bytes may look worse, but must still resemble the photo, so
    // its limit is twice as wide.
    EXPECT_LT(verdict.mean_difference, row.met ? 6.0 : 12.0);
  }
  const Finished plain = cli({"--json", "photo.jpg"});
  const std::vector<JsonObject> objects = testing::read_json_lines(plain.out);
  ASSERT_FALSE(objects.empty()) << plain.out;
  // Null tells "no target was asked for" apart from false, which means that a target was missed.
  EXPECT_EQ(objects[0].at("target_met"), json_null());
  EXPECT_EQ(objects[0].at("target_missed_by"), json_null());

  const Finished human = cli({"--target-size=2000", "photo.jpg"});
  EXPECT_EQ(human.exit_status, 0);
  EXPECT_THAT(human.out,
              ContainsRegex("\\(reduced [0-9.]+%\\), [0-9.]+ KB above the target size\n"));
}

// The access and modification times as stat prints them, to the nanosecond and with the time zone,
// ended by a line feed. Reading a file's content may move its access time, so callers take the
// times before they read it.
std::string times_of(const std::string& path) {
  int status = 0;
  std::string shown =
      testing::command_output("stat -c '%x | %y' " + testing::shell_quoted(path), status);
  EXPECT_EQ(status, 0) << shown;
  return shown;
}

TEST_F(CliTest, KeepDatesGivesEveryCopyItsInputsTimes) {
  camera_photo("photo.jpg");
  copy_of(testing::fixture("png/basn0g01.png"), "tight.png");
  document("report.docx", "report.docx");
  document("report.pdf", "report.pdf");
  // One file for each way a copy comes about: a photo encoded again, an original kept byte for
  // byte, an Office package and a PDF. The dates must survive each of them.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"photo.jpg", "photo_compressed.jpg"},
      {"tight.png", "tight_compressed.png"},  // kept as it was, with --never-larger
      {"report.docx", "report_compressed.docx"},
      {"report.pdf", "report_compressed.pdf"}};
  ASSERT_EQ(cli({"photo.jpg"}).exit_status, 0);
  // Set after that run, which read the input and so moved its access time.
  for (const auto& [input, copy] : files) {
    int status = 0;
    const std::string quoted = testing::shell_quoted(dir.file(input));
    // The two times are set apart and are years from each other, so a copy that got them swapped,
    // or got one of them twice, would be noticed. Both have nine digits after the second.
    const std::string said =
        testing::command_output("touch -a -d '2001-02-03 04:05:06.123456789' " + quoted +
                                    " && touch -m -d '2010-11-12 13:14:15.987654321' " + quoted,
                                status);
    ASSERT_EQ(status, 0) << said;
  }
  // The text expects the zone +0000, as stat prints it in UTC.
  const std::string kept_times =
      "2001-02-03 04:05:06.123456789 +0000 | 2010-11-12 13:14:15.987654321 +0000\n";
  // This copy comes from the run without --keep-dates, so its times must be its own.
  EXPECT_NE(times_of(dir.file("photo_compressed.jpg")), kept_times)
      << "a copy made without the option took its input's times";

  const Finished run = cli(
      {"--keep-dates", "--never-larger", "photo.jpg", "tight.png", "report.docx", "report.pdf"});
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  for (const auto& [input, copy] : files) {
    EXPECT_EQ(times_of(dir.file(copy)), kept_times) << copy;
  }
  // A copy of its input's very age, made with the same settings, counts as up to date.
  const Finished again =
      cli({"--json", "--skip-existing", "--keep-dates", "--never-larger", "photo.jpg"});
  EXPECT_EQ(testing::read_json_lines(again.out).at(0).at("up_to_date"), json_bool(true));
}

// touch -d; "" leaves that time as it is.
void set_times(const std::string& path, const std::string& accessed, const std::string& modified) {
  // Starting from "true" lets each part be added with "&&", and leaves a valid command when
  // neither time is given.
  std::string command = "true";
  if (!accessed.empty())
    command += " && touch -a -d '" + accessed + "' " + testing::shell_quoted(path);
  if (!modified.empty())
    command += " && touch -m -d '" + modified + "' " + testing::shell_quoted(path);
  int status = 0;
  const std::string said = testing::command_output(command, status);
  ASSERT_EQ(status, 0) << said;
}

// Past 2262 one count of nanoseconds overflows, and before 1970 the seconds are negative; the
// last row is within the last second that ext4 holds.
TEST_F(CliTest, KeepDatesKeepsTimesOfAnyYearToTheNanosecondAndTheCopyIsThenUpToDate) {
  copy_of(LANDSCAPE, "photo.jpg");
  struct Row {
    std::string accessed;
    std::string modified;
  };
  // The second row's modification time is 2^63 nanoseconds after 1970, one more than a signed
  // 64-bit count can hold. The third has an access time near the lower end of 32-bit seconds and a
  // modification time one nanosecond before 1970.
  const std::vector<Row> rows = {
      {"2001-02-03 04:05:06.123456789", "2300-01-01 00:00:00.000000001"},
      {"2300-06-07 08:09:10.500000000", "2262-04-11 23:47:16.854775808"},
      {"1901-12-13 20:45:53.000000001", "1969-12-31 23:59:59.999999999"},
      {"2446-05-10 22:38:54.999999999", "2446-05-10 22:38:54.999999999"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.modified);
    // Set again for each row, just before the run, because the run before read the photo and may
    // have moved its access time.
    set_times(dir.file("photo.jpg"), row.accessed, row.modified);
    const Finished run = cli({"--keep-dates", "photo.jpg"});
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(times_of(dir.file("photo_compressed.jpg")),
              row.accessed + " +0000 | " + row.modified + " +0000\n");
    // A second run straight after, with the same settings, must recognize the copy from its
    // record. That needs the time to come back from the record's text without loss as well.
    const Finished again = cli({"--json", "--skip-existing", "--keep-dates", "photo.jpg"});
    EXPECT_EQ(testing::read_json_lines(again.out).at(0).at("up_to_date"), json_bool(true));
  }
}

// A copy's record holds its input's time to the nanosecond, in any year: moved by one
// nanosecond past 2262 or before 1970, the input is no longer what the copy was made from.
TEST_F(CliTest, SkipExistingTellsTheInputsTimeToTheNanosecondInAnyYear) {
  copy_of(LANDSCAPE, "photo.jpg");
  struct Row {
    const char* made_at;
    const char* now;
    bool up_to_date;
  };
  // The first row changes the time by one nanosecond, which a record in whole seconds would miss.
  // The second shows that an unchanged time is accepted, so the refusals mean something. The third
  // moves a time before 1970 backwards: an input that became older has changed too.
  const std::vector<Row> rows = {
      {"2300-01-01 00:00:00", "2300-01-01 00:00:00.000000001", false},
      {"2300-01-01 00:00:00", "2300-01-01 00:00:00", true},
      {"1960-01-01 00:00:00.5", "1960-01-01 00:00:00.4", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.made_at) + ", then " + row.now);
    set_times(dir.file("photo.jpg"), "", row.made_at);
    // Brings the copy up to date with made_at, whatever the row before left. In the second row the
    // photo has moved back by one nanosecond since its last copy, so this run makes it again, and
    // the run below finds it current.
    ASSERT_EQ(cli({"--skip-existing", "photo.jpg"}).exit_status, 0);
    set_times(dir.file("photo.jpg"), "", row.now);
    const Finished run = cli({"--json", "--skip-existing", "photo.jpg"});
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    const JsonObject file = testing::read_json_lines(run.out).at(0);
    EXPECT_EQ(file.at("up_to_date"), json_bool(row.up_to_date));
    EXPECT_EQ(
        file.at("remade_because"),
        row.up_to_date ? json_null() : json_text("the original changed since the copy was made"));
  }
}

// A file system of the test's own whose dates end in 2038 and count whole seconds (ext4 with
// small inodes), mounted in a mount namespace that ends with the run: a time it cannot hold fails
// the file, and no copy with another date is left.
TEST_F(CliTest, KeepDatesRefusesATimeThatTheCopysFileSystemCannotHold) {
  if (::geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0) {
    GTEST_SKIP() << "a mount namespace of its own needs root";
  }
  int status = 0;
  const std::string image = dir.file("small.img");
  // An image file of 4 MiB formatted with inodes of 128 bytes, which have room for 32-bit seconds
  // and none for fractions. The last second they hold is 2^31 - 1, which is 2038-01-19 03:14:07
  // UTC, the date in the expected error.
  const std::string made = testing::command_output(
      "truncate -s 4M " + testing::shell_quoted(image) + " && mkfs.ext4 -q -F -I 128 " +
          testing::shell_quoted(image) + " 2>&1",
      status);
  ASSERT_EQ(status, 0) << made;
  struct Row {
    std::string name;
    std::string modified;
    std::string error;  // "" when the times are kept
  };
  // One time beyond the range, one with a fraction that the file system drops, and one it can hold
  // exactly. Only the first is an error: losing the part of a second is accepted, landing on
  // another date is not.
  const std::vector<Row> rows = {
      {"far.jpg", "2300-01-01 00:00:00",
       "Cannot keep the dates on 'small/far_compressed.jpg': its file system holds 2038-01-19 "
       "03:14:07 UTC in place of the modification time 2300-01-01 00:00:00 UTC"},
      {"fraction.jpg", "2020-01-01 00:00:00.5", ""},  // to the second its clock counts
      {"whole.jpg", "2020-01-01 00:00:00", ""},
  };
  std::vector<std::string> arguments = {"--json", "--keep-dates", "-o", "small"};
  for (const Row& row : rows) {
    copy_of(LANDSCAPE, row.name);
    set_times(dir.file(row.name), "2001-02-03 04:05:06", row.modified);
    arguments.push_back(row.name);
  }
  // The arguments become part of a shell script, so each one is quoted.
  std::string words;
  for (const std::string& word : arguments) words += " " + testing::shell_quoted(word);
  fs::create_directory(fs_path(dir.file("small")));
  // $1 is the image and $2 the program. Status 77 marks a failed mount, which the test takes as a
  // reason to skip. The mount ends with the namespace, so what is to be checked, the report, the
  // status, the folder's listing and the times, is written to files beside it while it still
  // exists.
  const std::string script = "mount -o loop \"$1\" small || exit 77; \"$2\"" + words +
                             " > run.jsonl; echo $? > status; ls -A small > left; "
                             "stat -c '%x | %y' small/whole_compressed.jpg > kept";
  testing::Program run_in_namespace(
      "/usr/bin/unshare", {"-m", "/bin/sh", "-c", script, "sh", image, testing::cli_program()},
      utf8_of(dir.path()));
  const Finished run = run_in_namespace.wait(std::chrono::seconds(120));
  if (run.exit_status == 77) GTEST_SKIP() << "no loop device: " << run.err;
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // The program's own status, saved by the script: 1, because far.jpg failed. The script itself
  // ends with 0.
  EXPECT_EQ(testing::read_bytes(dir.file("status")), "1\n");
  const std::vector<JsonObject> objects =
      testing::read_json_lines(testing::read_bytes(dir.file("run.jsonl")));
  ASSERT_EQ(objects.size(), rows.size() + 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(objects[i].at("success"), json_bool(rows[i].error.empty()));
    EXPECT_EQ(objects[i].at("error"),
              rows[i].error.empty() ? json_null() : json_text(rows[i].error));
  }
  // "lost+found" comes from mkfs. There is no far_compressed.jpg and no temporary file: the copy
  // whose date could not be kept was taken away.
  EXPECT_EQ(testing::read_bytes(dir.file("left")),
            "fraction_compressed.jpg\nlost+found\nwhole_compressed.jpg\n");
  EXPECT_EQ(testing::read_bytes(dir.file("kept")),
            "2001-02-03 04:05:06.000000000 +0000 | 2020-01-01 00:00:00.000000000 +0000\n");
}

TEST_F(CliTest, SkipExistingPassesOverUpToDateCopiesAndCountsThemApart) {
  camera_photo("set/a.jpg");
  camera_photo("set/b.jpg");
  document("report.pdf", "set/docs/report.pdf");
  ASSERT_EQ(cli({"--skip-existing", "set"}).exit_status, 0);
  // The bytes are read first, since reading may move the access time that the next line notes.
  const std::string a_copy = testing::read_bytes(dir.file("set/a_compressed.jpg"));
  const std::string a_times = times_of(dir.file("set/a_compressed.jpg"));

  // b changed after its copy was made; c is new.
  int status = 0;
  const std::string said = testing::command_output(
      "touch -m -d '+1 hour' " + testing::shell_quoted(dir.file("set/b.jpg")), status);
  ASSERT_EQ(status, 0) << said;
  camera_photo("set/c.jpg");
  const Finished run = cli({"--json", "--skip-existing", "set"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<JsonObject> objects = testing::read_json_lines(run.out);
  // Four files and the summary: a.jpg, b.jpg, the new c.jpg and the report in docs.
  ASSERT_EQ(objects.size(), 5u) << run.out;
  struct Row {
    const char* path;
    bool up_to_date;
    testing::JsonValue remade_because;
  };
  // b.jpg is made again and says why. c.jpg has no earlier copy, so it is simply made, and its
  // reason is null although it is not up to date.
  const std::vector<Row> rows = {
      {"set/a.jpg", true, json_null()},
      {"set/b.jpg", false, json_text("the original changed since the copy was made")},
      {"set/c.jpg", false, json_null()},
      {"set/docs/report.pdf", true, json_null()}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].path);
    EXPECT_EQ(objects[i].at("path"), json_text(rows[i].path));
    EXPECT_EQ(objects[i].at("success"), json_bool(true));
    EXPECT_EQ(objects[i].at("up_to_date"), json_bool(rows[i].up_to_date));
    EXPECT_EQ(objects[i].at("remade_because"), rows[i].remade_because);
    // A file that is passed over has an empty log, as no work was done on it; the other two have
    // the one line of their compression.
    EXPECT_EQ(objects[i].at("log"), (testing::JsonValue{'l', rows[i].up_to_date ? "0" : "1"}));
  }
  EXPECT_EQ(objects[3].at("output"), json_text("set/docs/report_compressed.pdf"));
  EXPECT_EQ(objects[3].at("compressed_size"), json_number(static_cast<long long>(file_size_of(
                                                  dir.file("set/docs/report_compressed.pdf")))));
  // Not only is the content the same: the times show that the copy was not written again with
  // equal bytes.
  EXPECT_EQ(testing::read_bytes(dir.file("set/a_compressed.jpg")), a_copy);
  EXPECT_EQ(times_of(dir.file("set/a_compressed.jpg")), a_times)
      << "an up-to-date copy was written";
  expect_good_picture_copy(dir.file("set/c.jpg"), dir.file("set/c_compressed.jpg"), 1280);
  const JsonObject& summary = objects[4];
  // The four files split into 2 succeeded and 2 up to date, and together they are the 4 processed.
  // The sizes add up just b.jpg and c.jpg, so a skipped file does not appear as a saving of this
  // run.
  EXPECT_EQ(summary.at("total"), json_number(4));
  EXPECT_EQ(summary.at("processed"), json_number(4));
  EXPECT_EQ(summary.at("succeeded"), json_number(2));
  EXPECT_EQ(summary.at("up_to_date"), json_number(2));
  EXPECT_EQ(summary.at("original_size"),
            json_number(static_cast<long long>(file_size_of(dir.file("set/b.jpg")) +
                                               file_size_of(dir.file("set/c.jpg")))));

  // Without the option every file is compressed again.
  const Finished plain = cli({"set"});
  // The "Total" line follows straight after "Failed", so without the option there is no "Up to
  // date" line.
  EXPECT_THAT(plain.out, HasSubstr("\nSuccess: 4/4 file(s)\nFailed: 0/4 file(s)\nTotal"));
  // The plain run above left a record with each copy as well, so now all four are up to date and
  // none counts as a success.
  const Finished human = cli({"--skip-existing", "set"});
  EXPECT_EQ(human.exit_status, 0);
  EXPECT_THAT(human.out,
              HasSubstr("[1/4] set/a.jpg: up to date, its copy kept: set/a_compressed.jpg\n"));
  EXPECT_THAT(human.out, HasSubstr("\nSuccess: 0/4 file(s)\nFailed: 0/4 file(s)\n"
                                   "Up to date: 4/4 file(s)\n"));
}

// The record of how a copy was made, as a user reads it with getfattr; empty when there is none.
std::string record_of(const std::string& copy) {
  // getxattr returns the length it read, or -1 on failure, which becomes an empty string here. A
  // record longer than the 4096 bytes of the buffer would fail too and look like a missing one.
  std::string text(4096, '\0');
  const ssize_t size = ::getxattr(copy.c_str(), RECORD_ATTRIBUTE, text.data(), text.size());
  text.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
  return text;
}

// Up to date means made from this input as it is, with these settings: each way a copy can fall
// short of that is a row, and only the true copy is passed over.
TEST_F(CliTest, SkipExistingPassesOverOnlyCopiesMadeFromTheirInputsAsTheyAreWithTheseSettings) {
  // The ASSERT inside ends just the lambda, but the failure is still recorded against the test.
  const auto run_in = [this](const std::vector<std::string>& arguments) {
    const Finished run = cli(arguments);
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  };
  const auto shell = [](const std::string& command) {
    int status = 0;
    const std::string said = testing::command_output(command, status);
    ASSERT_EQ(status, 0) << command << ": " << said;
  };
  struct Row {
    const char* name;
    std::function<void(const std::string& input, const std::string& copy)> spoil;
    testing::JsonValue remade_because;  // null: up to date
  };
  // The order matters at the two ends of the test: rows[0] must be the untouched copy, whose bytes
  // and record are compared later, and rows[1] the truncated one, which is spoiled a second time.
  const std::vector<Row> rows = {
      {"up_to_date", [](const std::string&, const std::string&) {}, json_null()},
      {"truncated", [](const std::string&, const std::string& copy) { fs::resize_file(copy, 100); },
       json_text("the copy changed since it was made")},
      {"empty", [](const std::string&, const std::string& copy) { fs::resize_file(copy, 0); },
       json_text("the copy changed since it was made")},
      {"other_quality",
       [&](const std::string& input, const std::string&) {
         // Makes the copy again with another quality, so its record is genuine and matches the
         // copy; just the settings in it differ from those of the run that is tested.
         run_in({"-q", "90", input});
       },
       json_text("made with other settings")},
      {"other_size_limit",
       [&](const std::string& input, const std::string&) {
         run_in({"-m", "0", input});
       },
       json_text("made with other settings")},
      // Still older than its copy, as the input of a copy that is restored from a backup is.
      {"input_changed",
       [&](const std::string& input, const std::string&) {
         shell("touch -m -d '2001-02-03 04:05:06' " + testing::shell_quoted(input));
       },
       json_text("the original changed since the copy was made")},
      {"without_record",
       [](const std::string&, const std::string& copy) {
         ASSERT_EQ(::removexattr(copy.c_str(), RECORD_ATTRIBUTE), 0);
       },
       json_text("no record of how it was made")},
      {"other_version",
       [](const std::string&, const std::string& copy) {
         std::string record = record_of(copy);
         // The text looked for is nine characters long, line feed included, so at + 9 is where the
         // version begins. Putting "0.0.0-" there changes the version and leaves the rest of the
         // record readable.
         const std::size_t at = record.find("\nmade-by ");
         ASSERT_NE(at, std::string::npos) << record;
         record.insert(at + 9, "0.0.0-");
         ASSERT_EQ(::setxattr(copy.c_str(), RECORD_ATTRIBUTE, record.data(), record.size(), 0), 0);
       },
       json_text("made by another version of Trelvo")},
  };
  // The inputs are all the same photo, so the differences between the rows come from spoil alone.
  for (const Row& row : rows) camera_photo(std::string("rows/") + row.name + ".jpg");
  // Gives each input a copy with its record, at the default settings, which are those of the run
  // tested below.
  run_in({"rows"});
  const auto input_of = [this](const Row& row) {
    return dir.file(std::string("rows/") + row.name + ".jpg");
  };
  // Within this test the name stands for the copy's path and hides the fixture's copy_of, which
  // copies a file.
  const auto copy_of = [this](const Row& row) {
    return dir.file(std::string("rows/") + row.name + "_compressed.jpg");
  };
  // Done in a loop of its own, after the common run, so that the changes are all in place when the
  // tested run starts.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.spoil(input_of(row), copy_of(row));
  }
  const std::string kept = testing::read_bytes(copy_of(rows[0]));
  const std::string kept_record = record_of(copy_of(rows[0]));

  const Finished run = cli({"--json", "--skip-existing", "rows"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // The program lists the files in its own order, not the table's, so the records are looked up by
  // path. The summary has no path and is left out.
  std::map<std::string, JsonObject> by_path;
  for (const JsonObject& object : testing::read_json_lines(run.out)) {
    if (object.at("type") == json_text("file")) by_path[object.at("path").text] = object;
  }
  ASSERT_EQ(by_path.size(), rows.size()) << run.out;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const JsonObject& file = by_path[std::string("rows/") + row.name + ".jpg"];
    const bool up_to_date = row.remade_because == json_null();
    EXPECT_EQ(file.at("success"), json_bool(true));
    EXPECT_EQ(file.at("up_to_date"), json_bool(up_to_date));
    EXPECT_EQ(file.at("remade_because"), row.remade_because);
    // A copy made again must be sound, with a longest side of 1280: this also shows that the
    // full-size copy of the "-m 0" row was replaced.
    if (!up_to_date) expect_good_picture_copy(input_of(row), copy_of(row), 1280);
  }
  EXPECT_EQ(testing::read_bytes(copy_of(rows[0])), kept);
  EXPECT_EQ(record_of(copy_of(rows[0])), kept_record);

  // Each copy made again has its own record, and a human line says why it was made.
  const Finished again = cli({"--json", "--skip-existing", "rows"});
  // The eight copies, made again or kept, are now up to date, so the new records replaced the old,
  // altered and missing ones.
  EXPECT_EQ(testing::read_json_lines(again.out).back().at("up_to_date"),
            json_number(static_cast<long long>(rows.size())))
      << again.out;
  // Cuts the second row's copy once more, for the line that a person reads.
  fs::resize_file(copy_of(rows[1]), 100);
  const std::string line = cli({"--skip-existing", "rows/truncated.jpg"}).out;
  EXPECT_THAT(line, AllOf(StartsWith("[1/1] rows/truncated.jpg: "),
                          HasSubstr("%), made again: the copy changed since it was made\n")));

  // The record leaves the copy's bytes as the engine alone writes them.
  const std::string plain = dir.file("engine_compressed.jpg");
  // Compresses the same photo by calling the engine directly, with the default settings and
  // without the program around it. The file has no record, and its bytes equal those of the copy
  // that has one, so the record is kept beside the content and not in it.
  ASSERT_TRUE(compress_file_to(input_of(rows[0]), plain, CompressSettings{}).success);
  EXPECT_EQ(record_of(plain), "");
  EXPECT_EQ(testing::read_bytes(plain), kept);
}

// A file system without extended attributes keeps no record: its copies are never up to date,
// and their lines say why. ramfs is one, which only root may mount.
TEST_F(CliTest, OnAFileSystemWithoutExtendedAttributesEveryCopyIsMadeAgainSayingWhy) {
  const fs::path mounted = dir.path() / "ramfs";
  fs::create_directories(mounted);
  if (::mount("trelvo-test", mounted.c_str(), "ramfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount ramfs here: " << std::strerror(errno);
  }
  // Unmounts when the test leaves this scope, also by a failed ASSERT. A local object is destroyed
  // before the fixture's folder, which so no longer has the file system in it when it is removed.
  // MNT_DETACH lets go even if something is still in use there.
  struct Unmount {
    const fs::path& at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mounted};
  camera_photo("ramfs/photo.jpg");
  // The first run succeeds although no record can be kept; the reason goes into its output instead
  // of failing the file.
  const Finished made = cli({"--json", "ramfs/photo.jpg"});
  ASSERT_EQ(made.exit_status, 0) << made.out << made.err;
  EXPECT_THAT(made.out, HasSubstr("No record of how the copy was made could be kept, so it never "
                                  "counts as up to date: "));
  // Two rounds, because the copy made again in the first is as much without a record as the one
  // before it and must not be accepted in the second.
  for (int run = 0; run < 2; ++run) {
    const Finished again = cli({"--json", "--skip-existing", "ramfs/photo.jpg"});
    const JsonObject file = testing::read_json_lines(again.out).at(0);
    EXPECT_EQ(file.at("success"), json_bool(true)) << again.out;
    EXPECT_EQ(file.at("up_to_date"), json_bool(false));
    EXPECT_EQ(file.at("remade_because"),
              json_text("no record of how it was made: its file system keeps none"));
  }
}

// Seen from outside: every route's copy is synced as a temporary file, renamed over the copy's
// name, and then its folder synced, all by the worker that made it.
TEST_F(CliTest, EachCopyIsOnTheDiskBeforeItTakesItsNameAndItsFolderAfter) {
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  camera_photo("photo.jpg");
  document("report.pdf", "report.pdf");
  document("report.docx", "report.docx");
  const std::string trace = dir.file("trace.txt");
  int status = 0;
  const std::string said = testing::command_output(
      "cd " + testing::shell_quoted(dir.file("")) +
          // LeakSanitizer, in the sanitized build, cannot work under a tracer.
          " && ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" strace -ff -y -qq"
          " -e trace=fsync,rename -o " +
          testing::shell_quoted(trace) + " " + testing::shell_quoted(testing::cli_program()) +
          " photo.jpg report.pdf report.docx 2>&1",
      status);
  ASSERT_EQ(status, 0) << said;
  // A file a thread, so that no call is split over two lines by another thread's.
  std::vector<std::vector<std::string>> threads;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (!utf8_of(entry.path().filename()).starts_with("trace.txt.")) continue;
    std::vector<std::string>& lines = threads.emplace_back();
    std::istringstream in(testing::read_bytes(utf8_of(entry.path())));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  // strace -y shows the resolved path of each descriptor, so the folder's path has to be free of
  // symbolic links before it is compared.
  const std::string folder = utf8_of(fs::canonical(dir.path()));
  for (const char* copy :
       {"photo_compressed.jpg", "report_compressed.pdf", "report_compressed.docx"}) {
    SCOPED_TRACE(copy);
    // Finds the rename whose target is the copy's bare name and captures the temporary name it
    // had. The raw string has the delimiter "re" because the pattern itself contains a parenthesis
    // followed by a quote, which would end a plain one.
    const std::regex renamed(R"re(^rename\("([^"]*)", ")re" + std::string(copy) + "\"");
    const std::vector<std::string>* thread = nullptr;
    std::vector<std::string>::const_iterator at;
    // Looks for the thread that did the rename. The order of calls can be read from a single
    // thread's file, so both checks below stay within the file found here.
    for (const std::vector<std::string>& lines : threads) {
      at = std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& line) { return std::regex_search(line, renamed); });
      if (at != lines.end()) {
        thread = &lines;
        break;
      }
    }
    ASSERT_NE(thread, nullptr) << "no rename into place";
    std::smatch match;
    std::regex_search(*at, match, renamed);
    // strace shows a synced file as fsync(5</folder/name>), so the slash before and the ">" after
    // the name match the whole name and not a part of another one.
    const std::string temporary = "/" + match[1].str() + ">";
    // The search ends at the rename: a sync that came after it would not count, since the name
    // could then lead to content that is not on the disk yet.
    EXPECT_TRUE(std::any_of(thread->begin(), at, [&](const std::string& line) {
      return line.starts_with("fsync(") && line.find(folder + temporary) != std::string::npos;
    })) << "the temporary file was not synced before it took the copy's name";
    // Starts after the rename and wants the folder's path closed by ">" at once, so the sync of a
    // file inside the folder is not taken for it.
    EXPECT_TRUE(std::any_of(at + 1, thread->end(), [&](const std::string& line) {
      return line.starts_with("fsync(") && line.find("<" + folder + ">") != std::string::npos;
    })) << "the folder was not synced after the rename";
  }
}

TEST_F(CliTest, FilesFromTakesAListFromAFileOrStandardInput) {
  camera_photo("shoot/one photo.jpg");
  camera_photo("two.jpg");
  camera_photo("three.jpg");
  // A Windows text file (CR LF line ends) with an empty line, a path given twice, and one that
  // does not exist.
  testing::write_bytes(dir.file("list.txt"),
                       "shoot/one photo.jpg\r\n\r\ntwo.jpg\r\nmissing.jpg\r\n");
  // The paths on the command line come first, then the list's. two.jpg is in both and runs once,
  // the empty line gives no entry, and the name with a space stays whole: four files and the
  // summary. The status is 1 because missing.jpg does not exist.
  const Finished run = cli({"--json", "--files-from", "list.txt", "three.jpg", "two.jpg"});
  EXPECT_EQ(run.exit_status, 1) << run.err;
  const std::vector<JsonObject> objects = testing::read_json_lines(run.out);
  ASSERT_EQ(objects.size(), 5u) << run.out;
  EXPECT_EQ(objects[0].at("path"), json_text("three.jpg"));
  EXPECT_EQ(objects[1].at("path"), json_text("two.jpg"));
  EXPECT_EQ(objects[2].at("path"), json_text("shoot/one photo.jpg"));
  EXPECT_EQ(objects[2].at("success"), json_bool(true));
  EXPECT_EQ(objects[3].at("path"), json_text("missing.jpg"));
  EXPECT_EQ(objects[3].at("success"), json_bool(false));

  // "-" reads the list from standard input. Both files got their copies in the run above with the
  // same settings, so they are reported as up to date.
  int status = 0;
  const std::string piped = testing::command_output(
      "cd " + testing::shell_quoted(dir.file("")) + " && printf 'two.jpg\\nthree.jpg\\n' | " +
          testing::shell_quoted(testing::cli_program()) + " --files-from=- --skip-existing",
      status);
  EXPECT_EQ(status, 0) << piped;
  EXPECT_THAT(piped, HasSubstr("Up to date: 2/2 file(s)\n"));

  const Finished unreadable = cli({"--files-from", "no-such-list.txt"});
  // A list that cannot be read ends the run with status 2, like a bad command line, before
  // anything is reported.
  EXPECT_EQ(unreadable.exit_status, 2);
  EXPECT_EQ(unreadable.err,
            "trelvo-cli: cannot read the list of files 'no-such-list.txt': No such file or "
            "directory\n");
  EXPECT_EQ(unreadable.out, "");
}

// A name may hold a line feed or end with a carriage return, and "photo.jpg\r" is not
// "photo.jpg": each list form gives the names it holds, byte for byte.
TEST_F(CliTest, FilesFromKeepsEveryByteOfANameThatItsListFormCanHold) {
  // The two names photo.jpg and photo.jpg with a carriage return exist side by side, so taking one
  // for the other finds a file and has to be noticed by the checks, not by an error.
  copy_of(LANDSCAPE, "names/two words.jpg");
  copy_of(LANDSCAPE, "names/line\nbreak.jpg");
  copy_of(LANDSCAPE, "names/photo.jpg");
  copy_of(LANDSCAPE, "names/photo.jpg\r");
  struct Row {
    const char* list;  // shell words that write the list on standard output
    const char* options;
    std::vector<std::string> paths;
  };
  // With --null a name ends at a zero byte, so line feeds and carriage returns belong to it. In
  // the second list just one of the two lines ends in a carriage return, which is then part of
  // that name. In the third both do, and they are taken as Windows line ends.
  const std::vector<Row> rows = {
      {"find names -type f ! -name photo.jpg -print0 | LC_ALL=C sort -z",
       "--null",
       {"names/line\nbreak.jpg", "names/photo.jpg\r", "names/two words.jpg"}},
      {"printf 'names/photo.jpg\\r\\nnames/two words.jpg\\n'",
       "",
       {"names/photo.jpg\r", "names/two words.jpg"}},
      {"printf 'names/photo.jpg\\r\\nnames/two words.jpg\\r\\n'",
       "",
       {"names/photo.jpg", "names/two words.jpg"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.list);
    int status = 0;
    // The report goes to a file because the names in it hold control characters; the status is
    // that of the program, the last command of the pipe.
    const std::string said =
        testing::command_output("(cd " + testing::shell_quoted(dir.file("")) + " && " + row.list +
                                    " | " + testing::shell_quoted(testing::cli_program()) +
                                    " --json " + row.options + " --files-from - > run.jsonl)",
                                status);
    EXPECT_EQ(said, "");
    const std::vector<JsonObject> objects =
        testing::read_json_lines(testing::read_bytes(dir.file("run.jsonl")));
    ASSERT_EQ(objects.size(), row.paths.size() + 1);
    for (std::size_t i = 0; i < row.paths.size(); ++i) {
      EXPECT_EQ(objects[i].at("path"), json_text(row.paths[i]));
      // ".jpg\r" is no kind that Trelvo reads: only that file fails, and "photo.jpg" is not
      // taken in its place.
      EXPECT_EQ(objects[i].at("success"), json_bool(!row.paths[i].ends_with('\r')));
    }
    const bool one_fails =
        std::any_of(row.paths.begin(), row.paths.end(),
                    [](const std::string& path) { return path.ends_with('\r'); });
    EXPECT_EQ(status, one_fails ? 1 : 0);
    const bool photo_listed =
        std::find(row.paths.begin(), row.paths.end(), "names/photo.jpg") != row.paths.end();
    // The copy of the plain photo.jpg must exist exactly when the list named that file. In the
    // first two rows the list has the name with the carriage return, and a copy here would mean
    // that its last byte was dropped.
    EXPECT_EQ(file_exists(dir.file("names/photo_compressed.jpg")), photo_listed);
    // Cleared so that the next row's check does not see this row's copy.
    fs::remove(fs_path(dir.file("names/photo_compressed.jpg")));
  }
}

// A name that is not UTF-8 (Latin-1 here) shows U+FFFD in "path"; "path_bytes" and
// "output_bytes", decoded by Python, name the very input and copy.
TEST_F(CliTest, JsonGivesTheExactBytesOfANameThatIsNotUtf8) {
  // The byte E9 is the accented letter in Latin-1 and is not valid UTF-8 before a full stop. The
  // second file has the same name in UTF-8, so the two differ on the disk although a reader would
  // call them the same.
  const std::string latin1 = "scans/caf\xE9.jpg";
  copy_of(LANDSCAPE, latin1);
  copy_of(LANDSCAPE, "scans/café.jpg");
  const Finished run = cli({"--json", latin1, "scans/café.jpg"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  testing::write_bytes(dir.file("run.jsonl"), run.out);
  // For each file record the script prints the decoded name in hexadecimal and the length of the
  // file it opens by that name, or "-" when there is no such field. A wrong name makes open()
  // fail, and the script's status with it.
  testing::write_bytes(dir.file("decode.py"), R"(import base64, json, sys
for line in open(sys.argv[1], "rb"):
    report = json.loads(line)
    if report["type"] != "file":
        continue
    for field in ("path", "output"):
        if field + "_bytes" not in report:
            print(field, "-")
            continue
        name = base64.b64decode(report[field + "_bytes"], validate=True)
        with open(name, "rb") as f:
            print(field, name.hex(), len(f.read()))
)");
  int status = 0;
  const std::string decoded = testing::command_output(
      "cd " + testing::shell_quoted(dir.file("")) + " && python3 decode.py run.jsonl", status);
  ASSERT_EQ(status, 0) << decoded;
  const std::string copy = "scans/caf\xE9_compressed.jpg";
  // Two digits for each byte, the high half first: E9 becomes "e9". The cast is needed because
  // char may be signed, and a negative value would index outside the digits.
  const auto hex = [](const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
      static constexpr char DIGITS[] = "0123456789abcdef";
      text += DIGITS[static_cast<unsigned char>(c) >> 4];
      text += DIGITS[static_cast<unsigned char>(c) & 0xF];
    }
    return text;
  };
  // The first record has both fields with the exact names. The second, whose name is valid UTF-8,
  // has neither, which gives the two lines with "-".
  EXPECT_EQ(decoded, "path " + hex(latin1) + " " + std::to_string(file_size_of(dir.file(latin1))) +
                         "\noutput " + hex(copy) + " " +
                         std::to_string(file_size_of(dir.file(copy))) + "\npath -\noutput -\n");
  const std::vector<JsonObject> objects = testing::read_json_lines(run.out);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0].at("path"), json_text("scans/caf\uFFFD.jpg"));
  EXPECT_EQ(objects[1].at("path"), json_text("scans/café.jpg"));
}

TEST_F(CliTest, AnOutputFolderMirrorsThePathsAsGiven) {
  const std::string a = camera_photo("shoot/a.jpg");
  const std::string b = camera_photo("shoot/trip/day 2/b.jpg");
  const std::string pdf = document("report.pdf", "shoot/docs/report.pdf");
  const std::string single = camera_photo("elsewhere/single.jpg");
  // Neither "out" nor "out/new" exists yet. The folder is given with a slash at its end and must
  // still be mirrored under its own name, "shoot".
  const Finished run = cli({"--json", "-o", "out/new", "shoot/", "elsewhere/single.jpg"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<JsonObject> objects = testing::read_json_lines(run.out);
  ASSERT_EQ(objects.size(), 5u) << run.out;
  // A folder keeps its name and its inner paths under the output folder, while a file named by
  // itself goes straight into it: "elsewhere" does not appear. The order is that of the list, with
  // the folder's own files before its subfolders.
  const std::vector<std::string> copies = {
      "out/new/shoot/a_compressed.jpg", "out/new/shoot/docs/report_compressed.pdf",
      "out/new/shoot/trip/day 2/b_compressed.jpg", "out/new/single_compressed.jpg"};
  for (std::size_t i = 0; i < copies.size(); ++i) {
    EXPECT_EQ(objects[i].at("output"), json_text(copies[i]));
  }
  expect_good_picture_copy(a, dir.file(copies[0]), 1280);
  expect_good_picture_copy(b, dir.file(copies[2]), 1280);
  expect_good_picture_copy(single, dir.file(copies[3]), 1280);
  const testing::PdfVerdict pages = testing::judge_pdf(pdf, dir.file(copies[1]));
  ASSERT_TRUE(pages.rendered);
  EXPECT_EQ(pages.pages, testing::qpdf_page_count(pdf));
  EXPECT_LT(pages.worst_mean_difference, 4.0);
  // With an output folder, nothing may be written beside the inputs.
  EXPECT_EQ(files_named(dir.file("shoot"), "_compressed.jpg"), std::vector<std::string>{});
  EXPECT_EQ(files_named(dir.path(), ".tmp"), std::vector<std::string>{});

  // Inside the tree it reads from, the folder's copies are not taken as inputs the next time.
  for (int round = 0; round < 2; ++round) {
    // The second round is the real check: by then the tree holds the first round's copies, and the
    // count must still be 3 of 3. The listing below also shows that no "small" folder appeared
    // inside "small".
    const Finished inside = cli({"-o", "shoot/small", "shoot"});
    ASSERT_EQ(inside.exit_status, 0) << inside.err;
    EXPECT_THAT(inside.out, HasSubstr("\nSuccess: 3/3 file(s)\n"));
  }
  EXPECT_EQ(files_named(dir.file("shoot/small"), ".jpg"),
            (std::vector<std::string>{dir.file("shoot/small/shoot/a_compressed.jpg"),
                                      dir.file("shoot/small/shoot/trip/day 2/b_compressed.jpg")}));
}

TEST_F(CliTest, AnOutputFolderThatWouldOverwriteIsRefusedBeforeAnythingIsWritten) {
  camera_photo("one/x.jpg");
  camera_photo("two/x.jpg");
  camera_photo("shoot/b.jpg");
  camera_photo("shoot/c.jpg");
  testing::write_bytes(dir.file("shoot/c_compressed.jpg"), "a file the user made");
  struct Row {
    std::vector<std::string> arguments;
    const char* message;
  };
  // Three ways for files to collide: two inputs of the same name from different folders, one input
  // written in two ways, and a copy that would land on a file which is itself an input of the run.
  const std::vector<Row> rows = {
      {{"-o", "out", "one/x.jpg", "two/x.jpg"},
       "trelvo-cli: the copies of 'one/x.jpg' and 'two/x.jpg' would both be "
       "'out/x_compressed.jpg'; nothing was written\n"},
      {{"-o", "out", "one/x.jpg", "two/../one/x.jpg"},
       "trelvo-cli: the copies of 'one/x.jpg' and 'two/../one/x.jpg' would both be "
       "'out/x_compressed.jpg'; nothing was written\n"},
      {{"--output=shoot", "shoot/b.jpg", "shoot/c_compressed.jpg", "shoot/c.jpg"},
       "trelvo-cli: the copy of 'shoot/c.jpg' would be written over the input "
       "'shoot/c_compressed.jpg'; nothing was written\n"},
  };
  for (const Row& row : rows) {
    const std::string shown = ::testing::PrintToString(row.arguments);
    const Finished run = cli(row.arguments);
    EXPECT_EQ(run.exit_status, 2) << shown;
    EXPECT_EQ(run.err, row.message) << shown;
    EXPECT_EQ(run.out, "") << shown;
  }
  // Even the output folder was not made, so the check comes before the first write. b.jpg, whose
  // copy would have harmed nothing, was left alone as well.
  EXPECT_FALSE(fs::exists(fs_path(dir.file("out"))));
  EXPECT_FALSE(file_exists(dir.file("shoot/b_compressed.jpg")));
  EXPECT_EQ(testing::read_bytes(dir.file("shoot/c_compressed.jpg")), "a file the user made");
}

// Ctrl+C at a terminal reaches the whole process group, the workers included.
class CtrlCTest : public CliTest {
 protected:
  // A large PNG at the head of the list, which takes much longer than the photos behind it, so
  // that copies of later files are written while it is in progress.
  void SetUp() override {
    // Enlarged eight times, the 450 by 600 picture becomes 3600 by 4800. Its name starts with "a",
    // which puts it before the photos and reports in the list.
    int status = 0;
    fs::create_directories(dir.path() / "batch");
    const std::string output =
        testing::command_output("vips resize " + testing::shell_quoted(LANDSCAPE) + " " +
                                    testing::shell_quoted(dir.file("batch/a slow one.png")) + " 8",
                                status);
    ASSERT_EQ(status, 0) << output;
    // Sixteen photos and, at 4, 8, 12 and 16, four documents.
    for (int i = 1; i <= 16; ++i) {
      camera_photo("batch/photo " + std::to_string(i) + ".jpg");
      if (i % 4 == 0) document("report.docx", "batch/report " + std::to_string(i) + ".docx");
    }
  }

  // The slow picture, 16 photos and 4 documents; SetUp must be changed together with this number.
  static constexpr long long FILES = 21;

  // What a stopped run reported: the copies of the files that succeeded, the paths that failed.
  struct Reported {
    std::set<std::string> copies;
    std::set<std::string> failed;
  };

  // Whether some copy or its temporary file is there yet; false while the folder changes under
  // the walk.
  bool any_copy_on_disk() const {
    // The walk reports its errors through ec instead of throwing, and the loop uses increment(ec)
    // for the same reason: the program is renaming and removing files here meanwhile.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir.path(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (utf8_of(it->path().filename()).find("_compressed.") != std::string::npos) return true;
    }
    return false;
  }

  // Gives full paths, the same form in which the reports' paths are stored by the two functions
  // below, so that the sets can be compared directly.
  std::set<std::string> copies_on_disk() const {
    std::set<std::string> copies;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      const std::string name = utf8_of(entry.path().filename());
      if (entry.is_regular_file() && name.find("_compressed.") != std::string::npos) {
        copies.insert(utf8_of(entry.path()));
      }
    }
    return copies;
  }

  // Every reported copy is on disk and sound, every copy on disk was reported, and no temporary
  // file is left.
  void expect_sound_copies(const std::set<std::string>& reported) {
    // Equal sets cover both directions: a copy that was reported but is missing, and one that was
    // written but never reported.
    EXPECT_EQ(copies_on_disk(), reported);
    for (const std::string& copy : files_named(dir.path(), "_compressed.jpg")) {
      // Only whether the copy decodes matters here, not how close it is, so the small original
      // will do for the enlarged photos too.
      EXPECT_TRUE(testing::judge_picture(LANDSCAPE, copy).decoded) << copy;
    }
    EXPECT_EQ(files_named(dir.path(), ".tmp"), std::vector<std::string>{});
  }

  // From the JSON records, whose counts the summary must agree with.
  Reported reported_in_json(const std::string& out, long long total) {
    const std::vector<JsonObject> objects = testing::read_json_lines(out);
    Reported reported;
    // Without this the last element of an empty list would be used below. The empty result lets
    // the caller go on to its other checks.
    if (objects.empty()) {
      ADD_FAILURE() << "no summary";
      return reported;
    }
    // The last object is the summary, so the loop stops before it.
    for (std::size_t i = 0; i + 1 < objects.size(); ++i) {
      const JsonObject& o = objects[i];
      EXPECT_EQ(o.at("type"), json_text("file"));
      if (o.at("success") == json_bool(true)) {
        reported.copies.insert(dir.file(o.at("output").text));
      } else {
        reported.failed.insert(o.at("path").text);
      }
    }
    const JsonObject& summary = objects.back();
    EXPECT_EQ(summary.at("type"), json_text("summary"));
    EXPECT_EQ(summary.at("stopped"), json_bool(true));
    // The total still counts the files that were never begun, while the processed number has to
    // match the records that were printed.
    EXPECT_EQ(summary.at("total"), json_number(total));
    EXPECT_EQ(summary.at("processed"), json_number(static_cast<long long>(objects.size() - 1)));
    EXPECT_EQ(summary.at("succeeded"), json_number(static_cast<long long>(reported.copies.size())));
    EXPECT_EQ(summary.at("failed"), json_number(static_cast<long long>(reported.failed.size())));
    return reported;
  }

  // The same from the plain lines: "[i/21] path: 1.2 MB → 300 KB (...)" for each copy, and the
  // files without a line counted as not processed.
  Reported reported_in_text(const std::string& out, long long total) {
    Reported reported;
    std::size_t lines = 0;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);) {
      // The lines of files begin with their number in brackets; the summary and the empty lines do
      // not.
      if (!line.starts_with("[")) continue;
      ++lines;
      // For "[3/21] batch/photo 2.jpg: 1.2 MB" the path starts two characters after the bracket
      // and ends at the next colon followed by a space, which gives "batch/photo 2.jpg".
      const std::size_t from = line.find("] ") + 2;
      const std::size_t colon = line.find(": ", from);
      EXPECT_NE(colon, std::string::npos) << line;
      const std::string path = line.substr(from, colon - from);
      // The bytes are the UTF-8 form of the arrow between the two sizes, which stands in the line
      // of a successful file. Such a line does not name the copy, so its path is worked out from
      // the input's.
      if (line.find(" \xE2\x86\x92 ", colon) != std::string::npos) {
        reported.copies.insert(dir.file(output_path_for(path)));
      } else {
        EXPECT_THAT(line, HasSubstr(": ERROR: "));
        reported.failed.insert(path);
      }
    }
    // The files without a line are the difference: with 22 in the list and 7 lines printed, 15
    // were not processed.
    EXPECT_THAT(out, HasSubstr("Stopped: " + std::to_string(total - static_cast<long long>(lines)) +
                               " of " + std::to_string(total) + " file(s) not processed"));
    EXPECT_THAT(out, HasSubstr("Success: " + std::to_string(reported.copies.size()) + "/"));
    EXPECT_THAT(out, HasSubstr("Failed: " + std::to_string(reported.failed.size()) + "/"));
    return reported;
  }
};

TEST_F(CtrlCTest, StopsAfterTheFilesInProgressWhichFinishWell) {
  // With two jobs one worker is held by the slow picture, and the other goes through the files
  // behind it.
  testing::Program program(testing::cli_program(), {"--json", "-j", "2", "batch"},
                           utf8_of(dir.path()));
  // Stopped as soon as a photo behind the slow one has its copy. The report of the slow file,
  // first in list order, may come only when every other file is done on a fast machine.
  ASSERT_TRUE(program.wait_for_output([&](const std::string&) { return any_copy_on_disk(); },
                                      std::chrono::seconds(60)));
  program.signal_group(SIGINT);
  const Finished run = program.wait();
  // 130 is the shell's custom for a program ended by a signal, 128 plus 2 for SIGINT.
  EXPECT_EQ(run.exit_status, 130) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Stopping after the files in progress"));
  const std::vector<JsonObject> objects = testing::read_json_lines(run.out);
  ASSERT_GE(objects.size(), 2u);
  // The files in progress are allowed to finish after a single Ctrl+C, so none may be reported as
  // failed.
  EXPECT_EQ(objects.back().at("failed"), json_number(0))
      << "a file in progress did not finish well";
  // Fewer than 21 shows that the run really was cut short and did not just end by itself.
  EXPECT_LT(std::stoi(objects.back().at("processed").text), FILES);
  expect_sound_copies(reported_in_json(run.out, FILES).copies);
}

// Stopped at once while the slow file at the head is in progress and copies of files behind it
// are already written: each of those copies is reported, the file in progress leaves none, and
// the path that names no file, whose outcome is known from the start, is reported too.
TEST_F(CtrlCTest, StoppingAtOnceReportsEveryCopyWrittenAndLeavesNoHalfWrittenFile) {
  struct Row {
    std::vector<int> signals;
    bool json;
    int status;
  };
  // Two SIGINTs or a single SIGTERM stop at once. The statuses are 128 plus the signal's number, 2
  // and 15. The last row reads the same outcome from the plain lines.
  const std::vector<Row> rows = {
      {{SIGINT, SIGINT}, true, 130},
      {{SIGTERM}, true, 143},
      {{SIGINT, SIGINT}, false, 130},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.signals) + (row.json ? " --json" : " plain"));
    // Takes away the copies of the row before, or the wait for three copies below would be over
    // before this run had made one.
    for (const std::string& copy : copies_on_disk()) fs::remove(fs_path(copy));
    std::vector<std::string> arguments = {"-j", "3", "batch", "missing.jpg"};
    if (row.json) arguments.insert(arguments.begin(), "--json");
    testing::Program program(testing::cli_program(), arguments, utf8_of(dir.path()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls until three copies are there, for 60 seconds at most; the check after the loop tells
    // which of the two ended it.
    while (copies_on_disk().size() < 3 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(copies_on_disk().size(), 3u);
    for (const int number : row.signals) {
      program.signal_group(number);
      // A signal that arrives while the same one is still pending is merged with it, so the pause
      // lets the first SIGINT be handled before the second is sent.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto start = std::chrono::steady_clock::now();
    const Finished run = program.wait();
    // Much less than it would take to work through the rest of the list; the clock starts after
    // the last signal.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(run.exit_status, row.status) << run.err;
    // One more than FILES, for missing.jpg, which stands on the command line beside the folder.
    const Reported reported =
        row.json ? reported_in_json(run.out, FILES + 1) : reported_in_text(run.out, FILES + 1);
    // The slow picture was interrupted, but it is counted as not processed and not as failed.
    EXPECT_EQ(reported.failed, std::set<std::string>{"missing.jpg"});
    expect_sound_copies(reported.copies);
  }
}

// kill -9 gives no chance to clean up: the temporary files of the files in progress stay, and
// the next run over the folder removes them once their processes are surely gone.
TEST_F(CtrlCTest, TheNextRunClearsWhatAKilledRunLeft) {
  const fs::path batch = dir.path() / "batch";
  const auto temporaries = [&] { return testing::temporary_files_in(batch); };
  {
    testing::Program program(testing::cli_program(), {"-j", "2", "batch"}, utf8_of(dir.path()));
    // While the slow file at the head runs, the files behind it come and go quickly: any moment
    // with a temporary file will do, whether or not a line was written yet.
    ASSERT_TRUE(program.wait_for_output([&](const std::string&) { return !temporaries().empty(); },
                                        std::chrono::seconds(60)));
    // Sent to the whole group, so the workers are killed as well and none of them can remove its
    // temporary file.
    program.signal_group(SIGKILL);
    program.wait();
  }
  const std::vector<std::string> left = temporaries();
  ASSERT_FALSE(left.empty()) << "the killed run left nothing to clear";
  // The workers die with the run, but not in the same instant.
  const auto all_dead = [&] {
    // Decided from the file's name, by the same function that the program's sources offer for it,
    // so the test waits for the very condition on which the next run may delete the file.
    return std::all_of(left.begin(), left.end(), [](const std::string& name) {
      return left_by_ended_process(name, TEMPORARY_FILE_PREFIX, TEMPORARY_FILE_SUFFIX);
    });
  };
  // Waits up to 300 times 100 ms, 30 seconds in all, and the assertion after it fails if some
  // process is still there.
  for (int i = 0; i < 300 && !all_dead(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(all_dead());
  // A file that ends like a temporary one but was not made by the program. It must be the one left
  // in the list at the end.
  testing::write_bytes(utf8_of(batch / "user's notes.tmp"), "not ours");

  const Finished run = cli({"-j", "2", "batch"});

  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(temporaries(), std::vector<std::string>{"user's notes.tmp"});
}

// A reader that goes away (`| head -n 1`) ends the run as a second Ctrl+C does, with a word on
// standard error, instead of leaving the workers to write on for nobody.
TEST_F(CtrlCTest, AClosedOutputEndsTheRunWithoutLeftovers) {
  int status = 0;
  // The status of a pipe is that of its last command, here head, so bash's PIPESTATUS is used to
  // hand back the program's own. The quoting keeps the outer shell from expanding it first. The
  // program's messages go to the file "err" in the test's folder.
  const std::string output = testing::command_output(
      "cd " + testing::shell_quoted(utf8_of(dir.path())) + " && bash -c " +
          testing::shell_quoted(testing::cli_program() +
                                " --json -j 2 batch 2>err | head -n 1 >/dev/null; "
                                "exit ${PIPESTATUS[0]}"),
      status);
  // A lost output is a failure of the run, status 1, and not the status of a run ended by a
  // signal.
  EXPECT_EQ(status, 1) << output;
  EXPECT_THAT(testing::read_bytes(dir.file("err")),
              HasSubstr("trelvo-cli: cannot write the output: Broken pipe"));
  EXPECT_EQ(files_named(dir.path(), ".tmp"), std::vector<std::string>{});
  // Copies finished before the output closed may stay, as long as each of them is a whole picture.
  for (const std::string& copy : files_named(dir.path(), "_compressed.jpg")) {
    EXPECT_TRUE(testing::judge_picture(LANDSCAPE, copy).decoded) << copy;
  }
}

}  // namespace
}  // namespace trelvo
