/*
 * Drives the .doc route with a fake Word that records its calls and can fail at a chosen step, so
 * the order of calls and the cleanup can be checked without Word. A test writes a small package
 * that the fake hands out as Word's conversion, runs the route through the fixture's run(), then
 * compares the call list, the log, the output and what is left in the temporary directory.
 * Packages are written and read back entry by entry in order, so tests address parts by index. The
 * last test goes through the engine with the platform's own automation, and only where that is
 * unavailable.
 */
#include "word/route.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <vips/vips8>

#include "office/route.h"
#include "picture/vips_blob.h"
#include "platform/file_io.h"
#include "tests/engine/route_fixture.h"
#include "tests/engine/word_fake.h"
#include "tests/engine/word_route_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/judges.h"
#include "tests/support/single_file.h"
#include "trelvo/engine/compress.h"
#include "word/word_automation.h"

namespace trelvo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using trelvo::testing::entries_in;
using trelvo::testing::FakeWord;
using trelvo::testing::photo_like;
using trelvo::testing::read_bytes;
using trelvo::testing::ScopedTempDirectory;
using trelvo::testing::TempDir;
using trelvo::testing::word_step_name;
using trelvo::testing::WordStep;
using trelvo::testing::write_bytes;

// The log lines and messages are compared whole, so a change of wording or punctuation in the
// route has to be repeated here.
const std::string LINE_TO_DOCX = "   .doc: đang chuyển sang .docx bằng Word...";
const std::string LINE_TO_DOC = "   .doc: đang lưu kết quả trở lại định dạng .doc...";
const std::string LINE_CHECK = "   .doc: đang kiểm tra nội dung bản sao bằng Word...";
const std::string MESSAGE_NO_AUTOMATION = "Máy này thiếu thư viện Windows để xử lý .doc.";
// Expected when automation is there but the instance does not start. The LibreOffice text below is
// its counterpart for a run through the engine on systems other than Windows.
const std::string MESSAGE_NO_WORD =
    "Không nén được .doc vì máy chưa cài Microsoft Word.\n"
    "Cách khác: mở file bằng Word > Save As > chọn Word Document (.docx) rồi nén file .docx.";
// Where this platform's automation is LibreOffice's, which was not found.
const std::string MESSAGE_NO_LIBREOFFICE =
    "Không nén được .doc vì máy chưa cài LibreOffice.\n"
    "Cách khác: mở file bằng LibreOffice Writer > File > Save As > chọn Word 2007–365 (.docx) "
    "rồi nén file .docx.";

using Entries = std::vector<std::pair<std::string, std::string>>;

// Closes the archive when an exception unwinds write_package, where the status of the close no
// longer matters. On success write_package takes the handle back and closes it itself.
struct ZipWriterCloser {
  void operator()(void* zip) const { zipClose(zip, nullptr); }
};
// Lets read_package throw from any point without leaking the open archive.
struct ZipReaderCloser {
  void operator()(void* zip) const { unzClose(zip); }
};

// Writes the entries in the order given, replacing a file already at the path. Throws on the first
// failure, which may leave an incomplete archive behind.
void write_package(const std::string& path, const Entries& entries) {
  std::unique_ptr<void, ZipWriterCloser> zip(zipOpen64(path.c_str(), APPEND_STATUS_CREATE));
  if (zip == nullptr) throw std::runtime_error("cannot create " + path);
  for (const auto& [name, data] : entries) {
    zip_fileinfo info{};
    // A fixed date keeps the archive's bytes independent of when the test runs. minizip counts
    // months from 0, so 2 is March.
    info.tmz_date.tm_year = 2024;
    info.tmz_date.tm_mon = 2;
    info.tmz_date.tm_mday = 14;
    // The chain stops at the first call that fails, so nothing is written into an entry that was
    // not opened.
    if (zipOpenNewFileInZip64(zip.get(), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) != ZIP_OK ||
        zipWriteInFileInZip(zip.get(), data.data(), static_cast<unsigned>(data.size())) != ZIP_OK ||
        zipCloseFileInZip(zip.get()) != ZIP_OK) {
      throw std::runtime_error("cannot write " + name + " into " + path);
    }
  }
  // Closing writes the archive's central directory, without which it cannot be read, so this
  // status is checked. release() comes first so that the deleter does not close the handle a
  // second time.
  if (zipClose(zip.release(), nullptr) != ZIP_OK) throw std::runtime_error("cannot close " + path);
}

// Returns the entries in the archive's own order with their data unpacked, so that a result can be
// compared with its source index by index.
Entries read_package(const std::string& path) {
  std::unique_ptr<void, ZipReaderCloser> zip(unzOpen64(path.c_str()));
  if (zip == nullptr) throw std::runtime_error(path + " is not a ZIP archive");
  Entries entries;
  for (int status = unzGoToFirstFile(zip.get()); status == UNZ_OK;
       status = unzGoToNextFile(zip.get())) {
    unz_file_info64 info;
    char name[512];
    if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK ||
        unzOpenCurrentFile(zip.get()) != UNZ_OK) {
      throw std::runtime_error("cannot read an entry of " + path);
    }
    // The buffer takes its size from the entry's header, and the read below has to fill it
    // exactly. An empty entry reads 0 bytes and passes; a negative status or a short read throws.
    std::string data(info.uncompressed_size, '\0');
    const int read = unzReadCurrentFile(zip.get(), data.data(), static_cast<unsigned>(data.size()));
    unzCloseCurrentFile(zip.get());
    if (read < 0 || static_cast<std::size_t>(read) != data.size()) {
      throw std::runtime_error(std::string("cannot read ") + name + " of " + path);
    }
    entries.emplace_back(name, std::move(data));
  }
  return entries;
}

// Keeps the order and any duplicates, so comparing two of these lists checks the order of the
// parts as well as their names.
std::vector<std::string> names_of(const Entries& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.first);
  return names;
}

// Compared byte for byte with the part in the finished copy. Its accented letters would also show
// a change of encoding.
const std::string DOCUMENT_XML =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:body><w:p><w:r><w:t>Kế hoạch quý 3</w:t></w:r></w:p></w:body></w:document>";

// The order matters: word/document.xml has to stay at index 2, where package_with_content replaces
// it and the first test reads it. Whatever other helpers append starts at index 3.
Entries text_only_package() {
  return {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships/>"},
      {"word/document.xml", DOCUMENT_XML},
  };
}

// Puts the pictures at indexes 3 and 4. A photo stored as PNG and a JPEG of quality 98 both leave
// room to shrink at the quality of 60 that run() asks for, so each should be re-encoded.
Entries package_with_pictures() {
  Entries entries = text_only_package();
  entries.emplace_back("word/media/image1.png",
                       blob_bytes(UniqueBlob(photo_like(480, 360, 3).pngsave_buffer())));
  entries.emplace_back(
      "word/media/image2.jpeg",
      blob_bytes(UniqueBlob(
          photo_like(400, 300, 5).jpegsave_buffer(vips::VImage::option()->set("Q", 98)))));
  return entries;
}

// The data begins with a PNG signature but holds no image after it, so it passes for a PNG by its
// first bytes and fails when decoded.
Entries package_with_broken_picture() {
  Entries entries = text_only_package();
  entries.emplace_back("word/media/image1.png", std::string("\x89PNG\r\n\x1a\n broken"));
  return entries;
}

// Changes the working directory of the whole process and puts it back on leaving the scope, also
// when an ASSERT returns early. The old path is read in the initialiser list, before the change.
// Copying is deleted because each copy would restore the directory again when destroyed.
class ScopedCurrentPath {
 public:
  explicit ScopedCurrentPath(const fs::path& path) : old_(fs::current_path()) {
    fs::current_path(path);
  }
  ScopedCurrentPath(const ScopedCurrentPath&) = delete;
  ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;
  ~ScopedCurrentPath() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Each test gets a work folder for its documents and a temporary directory of its own, so that
// whatever the route leaves behind there is this test's alone.
class WordDocRoute : public ::testing::Test {
 protected:
  // Relies on the members being declared in this order: the folder is made inside work_, and temp_
  // needs its path. Destruction runs the other way, so temp_ goes before the folder it names.
  WordDocRoute() : system_temp_(new_folder(work_.path() / "system_temp")), temp_(system_temp_) {}

  // Static because it runs in the initialiser list, before the fixture is complete.
  static std::string new_folder(const fs::path& path) {
    fs::create_directory(path);
    return utf8_of(path);
  }

  // Runs the route with `word`, collecting its log lines; returns the error text, if any.
  std::optional<std::string> run(FakeWord& word, const std::string& input,
                                 const std::string& output) {
    // Turning exceptions into text lets a test compare success and failure in one expression:
    // nullopt means that the route returned normally. At these settings pictures keep their width,
    // which the first test checks.
    try {
      compress_word(word, {input, output, testing::settings_of(60, 0),
                           [this](const std::string& line) { log_.push_back(line); }});
    } catch (const std::exception& e) {
      return e.what();
    }
    return std::nullopt;
  }

  // The package goes into work_ and not into the temporary directory, so it does not count as
  // something the route left behind. A second call overwrites the first package, so a test that
  // needs two at once writes the other under its own name.
  std::string make_source(const Entries& entries) {
    const std::string path = work_.file("word_made_this.docx");
    write_package(path, entries);
    return path;
  }

  // The content is no real Word document, which is enough because the fake stands in for whatever
  // would open it. Its known bytes let a test see that the input was not changed.
  std::string make_input(const std::string& name = "plan.doc") {
    const std::string path = work_.file(name);
    write_bytes(path, "legacy Word bytes");
    return path;
  }

  TempDir work_;
  std::string system_temp_;
  ScopedTempDirectory temp_;
  // Grows over all runs of one test, so a test that checks the log after each of several runs has
  // to clear it in between.
  std::vector<std::string> log_;
};

// Follows one document through the whole route, with equal page counts on both sides so that no
// line about a changed layout joins the log.
TEST_F(WordDocRoute, ConvertsCompressesAndSavesBackThroughOneHiddenInstance) {
  const Entries source = package_with_pictures();
  FakeWord word(make_source(source));
  word.input_pages = 2;
  word.copy_pages = 2;
  const std::string input = make_input("Kế hoạch.doc");
  const std::string output = work_.file("Kế hoạch_compressed.doc");
  write_bytes(output, "earlier output");
  std::optional<std::string> output_when_reopened;
  // Reads the output at the moment the compressed package is opened, to show that the earlier file
  // is still whole then. The value stays empty if that call is not made, which fails the
  // comparison further down.
  word.on_call = [&](const std::string& call) {
    if (call.ends_with("converted_compressed.docx") && call.starts_with("open ")) {
      output_when_reopened = read_bytes(output);
    }
  };

  {
    // Relative names: Word must still be given absolute paths.
    const ScopedCurrentPath here(work_.path());
    ASSERT_EQ(run(word, "Kế hoạch.doc", "Kế hoạch_compressed.doc"), std::nullopt);
  }

  EXPECT_THAT(log_,
              ElementsAre(LINE_TO_DOCX, "   Found 2 image(s), optimizing...",
                          StartsWith("    -> image1.png: reduced "),
                          StartsWith("    -> image2.jpeg: reduced "), LINE_TO_DOC, LINE_CHECK));

  // Stops the test before index 5 is read. The first save follows the two calls that start Word,
  // the two that hide it, and the opening of the input.
  ASSERT_GE(word.calls().size(), 6u);
  const std::string& save_docx = word.calls()[5];
  ASSERT_THAT(save_docx, StartsWith("save_as "));
  // "save_as " is 8 characters long. The rest ends in the format number, but that clings to the
  // last path component and goes with it: "/t/trv_doc_x/converted.docx 12" gives "/t/trv_doc_x".
  const fs::path folder = fs_path(save_docx.substr(8)).parent_path();
  EXPECT_EQ(utf8_of(folder.parent_path()), system_temp_);
  EXPECT_THAT(utf8_of(folder.filename()), StartsWith("trv_doc_"));
  const std::string docx = utf8_of(folder / "converted.docx");
  const std::string docx_out = utf8_of(folder / "converted_compressed.docx");
  const std::string doc_out = utf8_of(folder / "converted_compressed.doc");
  // Five rounds of open, save and close, with no document left open when the next is opened. The
  // input and the .doc copy are each opened twice, once to be saved as .docx for their content and
  // once as .pdf for their pages. The number after a path is the save format: 12 goes with .docx,
  // 17 with .pdf and 0 with .doc.
  EXPECT_THAT(
      word.calls(),
      ElementsAre("initialize_thread", "start_instance", "visible 0", "display_alerts 0",
                  "open " + input, "save_as " + docx + " 12", "close", "open " + input,
                  "save_as " + utf8_of(folder / "input.pdf") + " 17", "close", "open " + docx_out,
                  "save_as " + doc_out + " 0", "close", "open " + doc_out,
                  "save_as " + utf8_of(folder / "check.docx") + " 12", "close", "open " + doc_out,
                  "save_as " + utf8_of(folder / "copy.pdf") + " 17", "close", "quit",
                  "release_thread"));
  EXPECT_EQ(word.live_objects_at_release(), 0);
  EXPECT_THAT(entries_in(system_temp_), IsEmpty());

  EXPECT_EQ(output_when_reopened, "earlier output");
  // The fake's .doc save is the compressed package itself.
  const Entries result = read_package(output);
  // The loop below uses one index for both lists, so they must have the same entries in the same
  // order before it runs.
  ASSERT_EQ(names_of(result), names_of(source));
  EXPECT_EQ(result[2].second, DOCUMENT_XML);
  // Entries 0 to 2 are the text parts; the pictures are 3 and 4. Comparing inside EXPECT_TRUE
  // makes a failure print the entry's name and not the picture's bytes.
  for (std::size_t i = 3; i < result.size(); ++i) {
    EXPECT_TRUE(result[i].second != source[i].second) << result[i].first << " was not re-encoded";
    const testing::PictureFacts picture = testing::encoded_picture_facts(result[i].second);
    const testing::PictureFacts original = testing::encoded_picture_facts(source[i].second);
    ASSERT_TRUE(picture.read) << result[i].first;
    EXPECT_EQ(picture.width, original.width) << result[i].first;
  }
  EXPECT_EQ(read_bytes(input), "legacy Word bytes");
}

// With no pictures the log has no line about images found, yet the document still goes through
// Word and its copy is still checked.
TEST_F(WordDocRoute, DocumentWithoutPicturesStillMakesEveryConversion) {
  FakeWord word(make_source(text_only_package()));
  word.input_pages = 1;
  word.copy_pages = 1;
  const std::string output = work_.file("plan_compressed.doc");

  ASSERT_EQ(run(word, make_input(), output), std::nullopt);

  EXPECT_THAT(log_, ElementsAre(LINE_TO_DOCX, LINE_TO_DOC, LINE_CHECK));
  // The five saves are the converted .docx, the input's .pdf, the .doc copy, the .docx read back
  // from it and the copy's .pdf.
  EXPECT_EQ(std::count_if(word.calls().begin(), word.calls().end(),
                          [](const std::string& c) { return c.starts_with("save_as "); }),
            5);
  EXPECT_EQ(names_of(read_package(output)), names_of(text_only_package()));
  EXPECT_THAT(entries_in(system_temp_), IsEmpty());
}

// When no instance came up there is none to quit, so "quit" is missing from the calls, while
// release_thread still answers initialize_thread.
TEST_F(WordDocRoute, WordThatCannotStartGivesMessageTwoAndRemovesTheEmptyFolder) {
  FakeWord word;
  word.fail_at = WordStep::kStart;
  std::vector<std::string> folder_at_start;
  std::vector<std::string> folder_contents_at_start;
  // The folder is gone once the run returns, so only a look from inside the call can show that it
  // existed and was empty. Its contents are read only if exactly one entry is there, which keeps
  // index 0 valid.
  word.on_call = [&](const std::string& call) {
    if (call != "start_instance") return;
    folder_at_start = entries_in(system_temp_);
    if (folder_at_start.size() == 1) folder_contents_at_start = entries_in(folder_at_start[0]);
  };
  const std::string output = work_.file("plan_compressed.doc");

  EXPECT_EQ(run(word, make_input(), output), MESSAGE_NO_WORD);

  EXPECT_THAT(log_, IsEmpty());
  EXPECT_THAT(word.calls(), ElementsAre("initialize_thread", "start_instance", "release_thread"));
  ASSERT_EQ(folder_at_start.size(), 1u);
  EXPECT_THAT(fs_path(folder_at_start[0]).filename().string(), StartsWith("trv_doc_"));
  EXPECT_THAT(folder_contents_at_start, IsEmpty());
  EXPECT_THAT(entries_in(system_temp_), IsEmpty());
  EXPECT_FALSE(file_exists(output));
}

// Breaks the route at one step after another and expects the same ending each time: the error's
// own text, one quit, the thread released, the folder removed and the earlier output intact.
TEST_F(WordDocRoute, FailureAfterTheStartIsPassedOnAfterWordQuitsAndTheFolderGoes) {
  const std::string broken_source = work_.file("broken.docx");
  write_package(broken_source, package_with_broken_picture());
  std::string office_error;
  {
    // The office route is run directly on the same broken package to learn its error text, which
    // the .doc route has to pass on unchanged.
    const TempDir elsewhere;
    try {
      compress_office({broken_source, elsewhere.file("out.docx"), testing::settings_of(60, 0),
                       [](const std::string&) {}});
    } catch (const std::exception& e) {
      office_error = e.what();
    }
  }
  // Had the office route accepted the picture, the text would be empty and the broken picture's
  // row would have nothing to compare with.
  ASSERT_FALSE(office_error.empty());

  // The output is written only once the copy has passed its check, so no failure touches it.
  const struct {
    // The row with kNone and a broken picture fails in the compression between Word's steps, not
    // in Word. Saving a .pdf and quitting have no row here because their failure does not fail the
    // document; later tests cover both.
    WordStep step;
    bool broken_picture;
  } cases[] = {
      {WordStep::kVisible, false},         {WordStep::kDisplayAlerts, false},
      {WordStep::kOpenInput, false},       {WordStep::kSaveDocx, false},
      {WordStep::kCloseInput, false},      {WordStep::kNone, true},
      {WordStep::kOpenCompressed, false},  {WordStep::kSaveDoc, false},
      {WordStep::kCloseCompressed, false}, {WordStep::kOpenCopy, false},
      {WordStep::kSaveCheck, false},       {WordStep::kCloseCopy, false},
  };
  const std::string good_source = make_source(package_with_pictures());
  const std::string input = make_input();
  const std::string output = work_.file("plan_compressed.doc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.broken_picture ? "broken picture" : word_step_name(c.step));
    // Written anew for each row, so that one row's outcome cannot hide or cause another's.
    write_bytes(output, "earlier output");
    FakeWord word(c.broken_picture ? broken_source : good_source);
    word.fail_at = c.step;

    EXPECT_EQ(run(word, input, output),
              c.broken_picture ? office_error : FakeWord::failure_message(c.step));

    const std::vector<std::string>& calls = word.calls();
    // Guards the index size() - 2, which is unsigned and would wrap around on a list of fewer than
    // two calls.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "initialize_thread");
    EXPECT_EQ(calls[calls.size() - 2], "quit");
    EXPECT_EQ(calls.back(), "release_thread");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "quit"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "initialize_thread"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "release_thread"), 1);
    EXPECT_EQ(word.live_objects_at_release(), 0);
    EXPECT_THAT(entries_in(system_temp_), IsEmpty());
    EXPECT_EQ(read_bytes(output), "earlier output");
  }
}

// A package as Word writes one: body text with a field whose result is the page count, two
// pictures, an embedded object, and a footer.
Entries package_with_content(const std::string& body, int pictures, int objects,
                             const std::string& footer, const std::string& page_count = "49") {
  // The body is inserted as it is, so callers pass text already escaped for XML, such as "&amp;".
  // The page count stands between the field's "separate" and "end" marks, which makes it the
  // field's result and not text of the document.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r>"
      "<w:t xml:space=\"preserve\">" +
      body +
      " </w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> NUMPAGES "
      "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" +
      page_count + "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
  // One paragraph for each picture or object, so the arguments are the numbers the route should
  // count; 0 adds none.
  for (int i = 0; i < pictures; ++i)
    xml += "<w:p><w:r><w:drawing><pic:pic/></w:drawing></w:r></w:p>";
  for (int i = 0; i < objects; ++i)
    xml += "<w:p><w:r><w:object><o:OLEObject/></w:object></w:r></w:p>";
  xml += "</w:body></w:document>";
  Entries entries = text_only_package();
  // Index 2 is word/document.xml in the package that text_only_package returns.
  entries[2].second = xml;
  entries.emplace_back("word/footer1.xml",
                       "<w:ftr><w:p><w:r><w:t>" + footer + "</w:t></w:r></w:p></w:ftr>");
  return entries;
}

// Gives the fake one package as the original and another as what the saved copy reads back as, so
// each row decides exactly what was lost.
TEST_F(WordDocRoute, CopyThatLostContentIsRefusedAndTheOutputLeftAsItWas) {
  const std::string original =
      make_source(package_with_content("Kế hoạch &amp; ngân sách", 2, 1, "Trang"));
  // The message names the file without its folder, so it depends on the default name in
  // make_input. A row's findings and a full stop complete it.
  const std::string message_start =
      "Không nén được 'plan.doc' vì bản sao do Word lưu lại bị mất nội dung: ";
  const struct {
    const char* row;
    Entries copy;
    // Empty where the copy should be accepted. The second row is: "&#38;" is the same character as
    // "&amp;", a tab or a doubled space counts as a single space, and 47 for 49 is only a field's
    // result. The last row shows the order in which several findings are joined: text, pictures,
    // objects.
    std::optional<std::string> lost;
  } cases[] = {
      {"the same content", package_with_content("Kế hoạch &amp; ngân sách", 2, 1, "Trang"),
       std::nullopt},
      {"only a field's result differs",
       package_with_content("Kế hoạch  &#38; ngân\tsách", 2, 1, "Trang", "47"), std::nullopt},
      {"body text", package_with_content("Kế hoạch", 2, 1, "Trang"), "chữ khác bản gốc"},
      {"the footer's text", package_with_content("Kế hoạch &amp; ngân sách", 2, 1, ""),
       "chữ khác bản gốc"},
      {"a picture", package_with_content("Kế hoạch &amp; ngân sách", 1, 1, "Trang"),
       "1 ảnh thay vì 2"},
      {"everything", package_with_content("", 0, 0, "Trang"),
       "chữ khác bản gốc, 0 ảnh thay vì 2, 0 đối tượng nhúng thay vì 1"},
  };
  const std::string input = make_input();
  const std::string output = work_.file("plan_compressed.doc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    write_bytes(output, "earlier output");
    FakeWord word(original);
    word.copy_as_docx = work_.file("copy_read_back.docx");
    write_package(word.copy_as_docx, c.copy);

    const std::optional<std::string> error = run(word, input, output);

    if (c.lost) {
      EXPECT_EQ(error, message_start + *c.lost + ".");
      EXPECT_EQ(read_bytes(output), "earlier output");
    } else {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_NE(read_bytes(output), "earlier output");
    }
    EXPECT_EQ(word.live_objects_at_release(), 0);
    EXPECT_THAT(entries_in(system_temp_), IsEmpty());
  }
}

// A different page count is only reported, since the content has passed its check by then. When
// the .pdf cannot be saved there is no count to compare, so the route says nothing and still
// succeeds.
TEST_F(WordDocRoute, PagesLaidOutDifferentlyAreToldAndTheCopyKept) {
  const std::string reflowed =
      "   .doc: nội dung giữ nguyên nhưng bố cục thay đổi: bản gốc 49 trang, bản sao 47 trang.";
  const struct {
    const char* row;
    int input_pages;
    int copy_pages;
    WordStep fail_at;
    bool told;
  } cases[] = {
      {"fewer pages", 49, 47, WordStep::kNone, true},
      {"the same pages", 49, 49, WordStep::kNone, false},
      {"no page count", 49, 47, WordStep::kSavePdf, false},
  };
  const std::string source = make_source(text_only_package());
  const std::string input = make_input();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    log_.clear();
    // Each row has an output name of its own, so finding the file shows that this row made it.
    const std::string output = work_.file(std::string(c.row) + "_compressed.doc");
    FakeWord word(source);
    word.input_pages = c.input_pages;
    word.copy_pages = c.copy_pages;
    word.fail_at = c.fail_at;

    EXPECT_EQ(run(word, input, output), std::nullopt);

    if (c.told) {
      EXPECT_THAT(log_, ElementsAre(LINE_TO_DOCX, LINE_TO_DOC, LINE_CHECK, reflowed));
    } else {
      EXPECT_THAT(log_, ElementsAre(LINE_TO_DOCX, LINE_TO_DOC, LINE_CHECK));
    }
    EXPECT_TRUE(file_exists(output));
    EXPECT_EQ(word.live_objects_at_release(), 0);
    EXPECT_THAT(entries_in(system_temp_), IsEmpty());
  }
}

// Kept outside the fixture because the observer is a free function and cannot reach the fixture's
// members.
std::vector<std::pair<std::string, bool>> announced_folders;
void record_folder(const std::string& path, bool created) {
  // Other temporary paths may be announced as well; only the folders of this route are recorded.
  if (fs_path(path).filename().string().starts_with("trv_doc_")) {
    announced_folders.emplace_back(path, created);
  }
}

// Expects exactly two announcements, created and then removed, with the very path seen on disk
// while a document was open. Saving the .doc is the failing step, so documents have been opened by
// then in both rounds.
TEST_F(WordDocRoute, AnnouncesItsFolderFromCreationToRemovalOnSuccessAndFailure) {
  set_temporary_path_observer(record_folder);
  for (const WordStep step : {WordStep::kNone, WordStep::kSaveDoc}) {
    SCOPED_TRACE(word_step_name(step));
    announced_folders.clear();
    FakeWord word(make_source(package_with_pictures()));
    word.fail_at = step;
    std::vector<std::string> folder_when_opened;
    word.on_call = [&](const std::string& call) {
      if (call.starts_with("open ")) folder_when_opened = entries_in(system_temp_);
    };

    // The returned error is ignored because the second round is meant to fail; only the
    // announcements matter.
    run(word, make_input(), work_.file("plan_compressed.doc"));

    ASSERT_EQ(folder_when_opened.size(), 1u);
    EXPECT_THAT(announced_folders, ElementsAre(std::pair(folder_when_opened[0], true),
                                               std::pair(folder_when_opened[0], false)));
  }
  set_temporary_path_observer(nullptr);
}

// Unlike a failure at an earlier step, one from quit is not returned, and the thread is still
// released after it.
TEST_F(WordDocRoute, QuitThatFailsDoesNotFailTheDocument) {
  FakeWord word(make_source(text_only_package()));
  word.fail_at = WordStep::kQuit;
  const std::string output = work_.file("plan_compressed.doc");

  EXPECT_EQ(run(word, make_input(), output), std::nullopt);

  ASSERT_GE(word.calls().size(), 2u);
  EXPECT_EQ(word.calls()[word.calls().size() - 2], "quit");
  EXPECT_EQ(word.calls().back(), "release_thread");
  EXPECT_EQ(word.live_objects_at_release(), 0);
  EXPECT_TRUE(file_exists(output));
  EXPECT_THAT(entries_in(system_temp_), IsEmpty());
}

// Covers two failures that come before start_instance. Missing automation is noticed without a
// single call, and a thread that could not be initialised is not released, so each
// initialize_thread that succeeds is what release_thread answers.
TEST_F(WordDocRoute, FailuresBeforeWordStartsTouchNothingOfWord) {
  const std::string output = work_.file("plan_compressed.doc");
  const std::string input = make_input();

  FakeWord unavailable;
  unavailable.is_available = false;
  EXPECT_EQ(run(unavailable, input, output), MESSAGE_NO_AUTOMATION);
  EXPECT_THAT(unavailable.calls(), IsEmpty());

  FakeWord no_thread;
  no_thread.fail_at = WordStep::kInitialize;
  EXPECT_EQ(run(no_thread, input, output), FakeWord::failure_message(WordStep::kInitialize));
  EXPECT_THAT(no_thread.calls(), ElementsAre("initialize_thread"));

  // Checked once for both runs, since neither may log, leave a folder or write the output.
  EXPECT_THAT(log_, IsEmpty());
  EXPECT_THAT(entries_in(system_temp_), IsEmpty());
  EXPECT_FALSE(file_exists(output));
}

// A plain file in place of the temporary directory makes creating a folder inside it fail whatever
// the user's rights. The empty call list shows that the folder comes before initialize_thread.
TEST_F(WordDocRoute, TemporaryFolderThatCannotBeMadeFailsBeforeAutomationStarts) {
  const std::string not_a_folder = work_.file("not_a_folder");
  write_bytes(not_a_folder, "x");
  const ScopedTempDirectory temp(not_a_folder);
  FakeWord word;

  const std::optional<std::string> error = run(word, make_input(), work_.file("out.doc"));

  // Stops here if there is no error, as the next line reads its text. Only its presence is
  // checked, not its words.
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->empty());
  EXPECT_THAT(word.calls(), IsEmpty());
}

// Uses the platform's real automation, so it is skipped where that is available. The engine
// reports the failure in its result and does not throw.
TEST_F(WordDocRoute, DocThroughTheEngineFailsSayingWhatIsMissingWhereThereIsNoAutomation) {
  if (platform_word_automation().available()) GTEST_SKIP() << "this system can automate Word";
  const std::string input = make_input("Old Report.doc");

  const CompressionResult result = compress_single_file(
      input, 60, 1280, [this](const std::string& line) { log_.push_back(line); });

  EXPECT_FALSE(result.success);
#ifdef _WIN32
  EXPECT_EQ(result.error, MESSAGE_NO_AUTOMATION);
#else
  EXPECT_EQ(result.error, MESSAGE_NO_LIBREOFFICE);
#endif
  // The input's size, 17 bytes, is reported even though no copy was made.
  EXPECT_EQ(result.orig_size, std::string("legacy Word bytes").size());
  EXPECT_EQ(result.output, std::nullopt);
  EXPECT_THAT(log_, IsEmpty());
  EXPECT_THAT(entries_in(system_temp_), IsEmpty());
  EXPECT_FALSE(file_exists(work_.file("Old Report_compressed.doc")));
}

}  // namespace
}  // namespace trelvo
