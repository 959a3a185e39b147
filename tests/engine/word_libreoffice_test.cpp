// The .doc route through the real LibreOffice: .doc files that LibreOffice wrote from a .docx with
// photos, judged afterwards by rendering the original and the copy with LibreOffice and MuPDF's
// tools. LibreOffice takes seconds to start, so each test makes few conversions and asks many
// questions of them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vips/vips8>

#include "office/ole_compound.h"
#include "picture/vips_blob.h"
#include "platform/file_io.h"
#include "tests/engine/office_zip_fixture.h"
#include "tests/engine/route_fixture.h"
#include "tests/engine/word_route_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/single_file.h"
#include "tests/support/tools.h"
#include "trelvo/engine/compress.h"
#include "word/libreoffice_automation.h"
#include "word/route.h"

namespace trelvo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::entries_in;
using ::testing::IsEmpty;
using testing::read_bytes;
using testing::ScopedTempDirectory;
using ::testing::StartsWith;
using testing::still_running;
using testing::TempDir;
using testing::write_bytes;

// Compared as a whole with the exception's text, so the wording and the line break must match what
// the route throws, character for character.
const std::string MESSAGE_NO_LIBREOFFICE =
    "Không nén được .doc vì máy chưa cài LibreOffice.\n"
    "Cách khác: mở file bằng LibreOffice Writer > File > Save As > chọn Word 2007–365 (.docx) "
    "rồi nén file .docx.";
// These progress lines are matched exactly and in order by ElementsAre, so a change in the route's
// wording or in the order of its steps has to be made here as well.
const std::string LINE_TO_DOCX = "   .doc: đang chuyển sang .docx bằng LibreOffice...";
const std::string LINE_TO_DOC = "   .doc: đang lưu kết quả trở lại định dạng .doc...";
const std::string LINE_CHECK = "   .doc: đang kiểm tra nội dung bản sao bằng LibreOffice...";
const std::string LINE_WORD6 =
    "   .doc: file Word 6.0/95, bản sao sẽ được lưu ở định dạng Word 97–2003.";
const std::string LINE_WORD2 =
    "   .doc: file Word 1.x/2.0, bản sao sẽ được lưu ở định dạng Word 97–2003.";

// Wraps an argument in single quotes for the shell, which keeps spaces, '#' and '%' literal. The
// text must not contain a single quote itself, since nothing is escaped.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// One LibreOffice run of the test's own, converting `files` to `format` in `folder`.
void libreoffice_convert(const std::string& program, const TempDir& dir,
                         const std::vector<std::string>& files, const std::string& format,
                         const std::string& folder) {
  // The profile lies in the test's own directory, so this run shares no user installation with the
  // conversions under test. The path enters the URL as it is and so must need no escaping. The
  // timeout ends a LibreOffice that hangs after 180 seconds.
  std::string command = "timeout 180 " + quoted(program) + " -env:UserInstallation=file://" +
                        dir.file("oracle_profile") + " --headless --norestore --convert-to " +
                        quoted(format) + " --outdir " + quoted(folder);
  // All files go to one process, which pays LibreOffice's start-up time once.
  for (const std::string& file : files) command += " " + quoted(file);
  testing::command_output(command + " 2>&1");
}

// A JPEG of quality 95, which leaves plenty of bytes for a recompression to save. Different seeds
// ask for different pictures.
std::string jpeg_photo(int width, int height, int seed) {
  return blob_bytes(UniqueBlob(testing::photo_like(width, height, seed)
                                   .jpegsave_buffer(vips::VImage::option()->set("Q", 95))));
}

// One entry makes one page. The same strings are later looked for in the rendered text, and they
// are put into the XML unescaped, so they must not contain '&' or '<'.
const std::vector<std::string> PARAGRAPHS = {
    "Báo cáo chuyến khảo sát: ảnh chụp hiện trường, trang một.",
    "Second page: the north wall after the storm, photographed from the road.",
    "Third page: the roof, with measurements in the table of the appendix.",
};

// A .docx of three pages, each with a paragraph and a camera-sized photo drawn 6 by 4.5 inches.
void write_photo_docx(const std::string& path) {
  const char* const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  // Serves twice: as the namespace of the r: prefix and as the stem of the relationship types,
  // such as this address followed by "/image".
  const char* const R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::string body;
  std::string relationships;
  std::vector<std::pair<std::string, std::string>> entries;
  for (std::size_t i = 0; i < PARAGRAPHS.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    // The id written here is the one the picture's r:embed names below. If the two differ, the
    // picture has no data.
    relationships += "<Relationship Id=\"rIdPhoto" + n + "\" Type=\"" + R +
                     "/image\" Target=\"media/image" + n + ".jpeg\"/>";
    // 2400 by 1800 pixels has the same 4:3 shape as the frame. Over 6 inches that is 400 pixels
    // per inch, so there is room to scale down without a visible change. The seed differs per
    // page, so the photos are not one picture used three times.
    entries.emplace_back("word/media/image" + n + ".jpeg",
                         jpeg_photo(2400, 1800, static_cast<int>(i) + 2));
    // The break comes before each page except the first, so three paragraphs give two breaks and
    // three pages, without an empty one at either end.
    if (i > 0) body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    body += "<w:p><w:r><w:t>" + PARAGRAPHS[i] + "</w:t></w:r></w:p>";
    // Extents are in EMU, 914400 to the inch: 5486400 / 914400 = 6 and 4114800 / 914400 = 4.5. The
    // same pair is repeated in the shape's own transform further down and has to be changed with
    // it.
    body +=
        "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"5486400\" cy=\"4114800\"/>"
        "<wp:docPr id=\"" +
        n + "\" name=\"Photo " + n +
        "\"/><a:graphic><a:graphicData "
        "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
        "<pic:nvPicPr><pic:cNvPr id=\"" +
        n + "\" name=\"image" + n +
        ".jpeg\"/><pic:cNvPicPr/></pic:nvPicPr>"
        "<pic:blipFill><a:blip r:embed=\"rIdPhoto" +
        n +
        "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
        "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"5486400\" cy=\"4114800\"/>"
        "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
        "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
  }
  const std::string document =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document ") +
      "xmlns:w=\"" + W + "\" xmlns:r=\"" + R +
      "\" xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>" +
      body + "</w:body></w:document>";
  // The fixed parts can be built only now, since they need the body and the relationships that the
  // loop collected. They are put in front of the photos, so the content types open the package.
  entries.insert(
      entries.begin(),
      {{"[Content_Types].xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
       {"_rels/.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
            std::string(R) + "/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
       {"word/document.xml", document},
       {"word/_rels/document.xml.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
            relationships + "</Relationships>"}});
  std::vector<testing::ZipItem> items;
  for (auto& [name, data] : entries) {
    testing::ZipItem item;
    item.name = name;
    // The photo's bytes are moved out rather than copied, so entries holds only empty shells after
    // this loop.
    item.data = std::move(data);
    items.push_back(std::move(item));
  }
  testing::write_zip(path, items);
}

// A .docx of one paragraph and a picture that is only a link to `url`, not stored in the package.
void write_linked_picture_docx(const std::string& path, const std::string& url) {
  const char* const R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // The picture uses r:link where the photo document uses r:embed, and its relationship is marked
  // External. Together these make it a reference to a place outside the package.
  const std::string document =
      std::string(
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document "
          "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
          "xmlns:r=\"") +
      R +
      "\" xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>"
      "<w:p><w:r><w:t>The logo below is a link.</w:t></w:r></w:p><w:p><w:r><w:drawing><wp:inline>"
      "<wp:extent cx=\"914400\" cy=\"914400\"/><wp:docPr id=\"1\" name=\"Logo\"/><a:graphic>"
      "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
      "<pic:nvPicPr><pic:cNvPr id=\"1\" name=\"x.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
      "<pic:blipFill><a:blip r:link=\"rIdLogo\"/><a:stretch><a:fillRect/></a:stretch>"
      "</pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" "
      "cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
      "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p></w:body>"
      "</w:document>";
  // No jpeg or png default is declared among the content types, because the package stores no
  // picture. The url is placed in an attribute unescaped, so it must not contain '&' or a double
  // quote.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           std::string(R) + "/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml", document},
      {"word/_rels/document.xml.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rIdLogo\" Type=\"" +
           std::string(R) + "/image\" Target=\"" + url +
           "\" TargetMode=\"External\"/></Relationships>"},
  };
  std::vector<testing::ZipItem> items;
  for (const auto& [name, data] : entries) {
    testing::ZipItem item;
    item.name = name;
    item.data = data;
    items.push_back(std::move(item));
  }
  testing::write_zip(path, items);
}

// A TCP socket bound to a free port of the loopback interface. Until listen() a connection to
// it is refused at once; after it the kernel completes connections that nobody accepts, so
// whether one came can be asked afterwards.
class LoopbackPort {
 public:
  LoopbackPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (fd_ < 0) throw std::runtime_error("no socket");
    // Zero-initialised, so the port is 0, which asks the kernel to pick a free one. getsockname
    // then reads back which one it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An input to bind and both input and output for getsockname, which is why it is a variable.
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot bind a loopback port");
    }
    // The address holds the port in network byte order; port() gives it in the host's order, ready
    // to be printed into a URL.
    port_ = ntohs(address.sin_port);
  }
  // The destructor closes the descriptor, so a copy would lead to it being closed twice.
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;
  ~LoopbackPort() { ::close(fd_); }

  int port() const { return port_; }
  // Starts taking connections, at most about 64 waiting at a time. The socket is also made
  // non-blocking, without which connections_taken() would wait for a client when none is left.
  void listen() {
    if (::listen(fd_, 64) != 0) throw std::runtime_error("cannot listen");
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  // Empties the queue of finished connections and closes them, so a second call counts only those
  // that came in between. With nobody waiting, accept fails at once and the result is 0.
  int connections_taken() {
    int count = 0;
    for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0; ++count) ::close(client);
    return count;
  }

 private:
  int fd_;
  int port_ = 0;
};

// Processes whose command line mentions `text`, such as a folder only a conversion knows of.
std::vector<std::string> processes_mentioning(const std::string& text) {
  std::vector<std::string> found;
  // Processes come and go while /proc is read. With the error code the walk ends quietly where an
  // exception would break the test.
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    // Only directories named by digits are processes; entries such as "self" or "meminfo" are
    // skipped.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command = testing::process_file((it->path() / "cmdline").string());
    // The kernel separates arguments with NUL bytes. Spaces in their place make the line readable
    // in a failure message and let a search text span two arguments.
    std::replace(command.begin(), command.end(), '\0', ' ');
    // Written as "pid: command". The test of the kept office cuts the pid off again at the first
    // colon, so the form matters.
    if (command.find(text) != std::string::npos) found.push_back(pid + ": " + command);
  }
  return found;
}

// Joins words with single spaces, so "a\n  b " becomes "a b". Line breaks and indents that follow
// from the layout then do not count as a change of text.
std::string words_of(const std::string& text) {
  std::istringstream in(text);
  std::string joined;
  for (std::string word; in >> word;) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// Pixel counts of the images each page of a PDF draws, as MuPDF lists them.
std::multiset<long> image_areas(const std::string& pdf) {
  const std::string info = testing::command_output("mutool info -I " + quoted(pdf));
  // Takes the "2400x1800" after a closing bracket in MuPDF's listing. That photo is entered as
  // 2400 * 1800 = 4320000.
  const std::regex size(R"(\] (\d+)x(\d+) )");
  // A multiset, because several photos may have the same size and must still be counted one by
  // one.
  std::multiset<long> areas;
  for (auto it = std::sregex_iterator(info.begin(), info.end(), size); it != std::sregex_iterator();
       ++it) {
    areas.insert(std::stol((*it)[1]) * std::stol((*it)[2]));
  }
  return areas;
}

// Mean absolute difference of two renderings of the same page, 0 to 255.
double difference(const std::string& a, const std::string& b) {
  // Keeps the first three bands, so an alpha channel in one rendering cannot affect the
  // comparison.
  const vips::VImage left =
      vips::VImage::new_from_file(a.c_str()).extract_band(0, vips::VImage::option()->set("n", 3));
  const vips::VImage right =
      vips::VImage::new_from_file(b.c_str()).extract_band(0, vips::VImage::option()->set("n", 3));
  // Pages of different size cannot be subtracted pixel by pixel. 255 is the largest difference
  // possible, so such a pair fails any limit a test sets.
  if (left.width() != right.width() || left.height() != right.height()) return 255;
  // libvips widens 8-bit pixels to a signed type for the subtraction, so 10 - 20 gives -10 and not
  // a wrapped 246, and abs() makes it 10.
  return (left - right).abs().avg();
}

// Holds what the tests with a real LibreOffice share: a directory for documents, the program found
// in SetUp, and a scratch folder that exists only if make_system_temp() chose shared memory.
class RealLibreOffice : public ::testing::Test {
 protected:
  void SetUp() override {
    // Uses the same search that the LibreOfficeDiscovery tests below check.
    const std::optional<std::string> found = find_libreoffice();
    TRELVO_NEEDS(found, "LibreOffice is not installed");
    program_ = *found;
  }

  void TearDown() override {
    std::error_code ec;
    // scratch_ stays empty when the temporary folder was made inside work_. The error code keeps a
    // failed clean-up from throwing out of the teardown.
    if (!scratch_.empty()) fs::remove_all(scratch_, ec);
  }

  // A temporary directory whose name needs escaping in a URL, as a user's may, on another file
  // system than the documents where there is one, as /tmp often is.
  std::string make_system_temp() {
    fs::path parent = work_.path();
    std::error_code ec;
    const fs::path shm = "/dev/shm";
    struct stat here {};
    struct stat there {};
    // Different device numbers mean different file systems, between which a plain rename fails and
    // a file has to be copied. A conversion that only renames its result into place would be
    // caught here. When the devices are the same, or /dev/shm cannot be written, the folder goes
    // under work_.
    if (::stat(work_.path().c_str(), &here) == 0 && ::stat(shm.c_str(), &there) == 0 &&
        here.st_dev != there.st_dev && ::access(shm.c_str(), W_OK) == 0) {
      // The process id keeps test processes that run side by side out of each other's folder.
      scratch_ = shm / ("trelvo_test_" + std::to_string(::getpid()));
      if (fs::create_directory(scratch_, ec)) parent = scratch_;
    }
    // Holds spaces, letters outside ASCII, a '#' that would begin a URL's fragment, and "%41",
    // which decodes to "A". A path put into a file URL without escaping would therefore point
    // somewhere else.
    const fs::path folder = parent / fs_path("Thư mục tạm #1 %41");
    fs::create_directory(folder);
    return utf8_of(folder);
  }

  TempDir work_;
  std::string program_;
  fs::path scratch_;
};

// Makes a .doc from a .docx with photos, compresses it twice in parallel, and then compares
// original and copies by size, log, text, page count and look. The parts depend on each other: the
// conversions must be over before the left-overs are checked, and the oracle runs last.
TEST_F(RealLibreOffice, DocWithPhotosBecomesASmallerDocWithTheSamePagesTextAndLook) {
  const std::string docx = work_.file("survey.docx");
  write_photo_docx(docx);
  libreoffice_convert(program_, work_, {docx}, "doc:MS Word 97", utf8_of(work_.path()));
  const std::string original = work_.file("survey.doc");
  // Stops here if LibreOffice wrote no file, since all later checks would only repeat that
  // failure.
  ASSERT_TRUE(file_exists(original));
  const std::string original_bytes = read_bytes(original);
  // Two files at once, as two worker processes would convert them.
  const std::vector<std::string> inputs = {work_.file("Khảo sát #1.doc"), original};
  write_bytes(inputs[0], original_bytes);
  const std::string system_temp = make_system_temp();
  const ScopedTempDirectory temp(system_temp);

  // Atomic because this thread sets it while the watcher reads it. profiles_seen needs no lock:
  // the watcher alone touches it until it has been joined.
  std::atomic<bool> done = false;
  std::set<std::string> profiles_seen;
  // The conversions' folders are gone when they finish, so they have to be looked for while the
  // runs are going on. The set keeps one entry per folder however many times it is seen.
  std::thread watcher([&] {
    while (!done) {
      std::error_code ec;
      for (fs::directory_iterator it(fs_path(system_temp), ec), end; !ec && it != end;
           it.increment(ec)) {
        // Checked with an error code, because a folder may be removed between the listing and this
        // look into it.
        if (fs::exists(it->path() / "automation" / "profile", ec)) {
          profiles_seen.insert(it->path().filename().string());
        }
      }
      // A profile has to exist for only about 20 milliseconds to be noticed, and the loop does not
      // keep a processor busy meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // Both vectors get their full size before the threads start. A thread writes only to its own
  // index and nothing is reallocated, so no lock is needed.
  std::vector<CompressionResult> results(inputs.size());
  std::vector<std::vector<std::string>> logs(inputs.size());
  {
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      // i is captured by value: by reference, the threads would read the loop's counter while it
      // moves on.
      runs.emplace_back([&, i] {
        results[i] = compress_single_file(
            inputs[i], 60, 1280, [&logs, i](const std::string& line) { logs[i].push_back(line); });
      });
    }
    for (std::thread& run : runs) run.join();
  }
  // Set only after both runs have been joined, so the watcher covers their whole duration. Its own
  // join must come before profiles_seen is read.
  done = true;
  watcher.join();

  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i]);
    ASSERT_TRUE(results[i].success) << results[i].error.value_or("");
    // Written as a product to stay in whole numbers: the copy has to be smaller than half of the
    // original.
    EXPECT_LT(results[i].new_size * 2, results[i].orig_size);
    // The picture lines are matched by their beginning only, since the rest depends on the sizes
    // reached. The number of lines and their order are fixed.
    EXPECT_THAT(logs[i], ElementsAre(LINE_TO_DOCX, "   Found 3 image(s), optimizing...",
                                     StartsWith("    -> image1."), StartsWith("    -> image2."),
                                     StartsWith("    -> image3."), LINE_TO_DOC, LINE_CHECK));
    // The signature of an OLE compound file, the container of a .doc. A .docx saved under the
    // wrong name would begin with "PK".
    EXPECT_EQ(read_bytes(*results[i].output).substr(0, 8), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    EXPECT_EQ(read_bytes(inputs[i]), original_bytes);
  }
  EXPECT_EQ(profiles_seen.size(), 2u) << "each conversion has a profile of its own";
  // Neither a folder nor a process that mentions one may outlive the conversions, whose command
  // lines carry the path of the temporary directory.
  EXPECT_THAT(entries_in(system_temp), IsEmpty());
  EXPECT_THAT(processes_mentioning(system_temp), IsEmpty());

  // The oracle: LibreOffice renders the original and both copies to PDF, and MuPDF reads them.
  const std::string pdfs = work_.file("pdf");
  libreoffice_convert(program_, work_, {original, *results[0].output, *results[1].output}, "pdf",
                      pdfs);
  const std::string original_pdf = pdfs + "/survey.pdf";
  const std::string original_text =
      words_of(testing::command_output("mutool draw -F txt -o - " + quoted(original_pdf)));
  // Checks the oracle itself first. If the rendering gave no text, the copies' equally empty text
  // would pass the comparison below.
  for (const std::string& text : PARAGRAPHS) EXPECT_THAT(original_text, ::testing::HasSubstr(text));
  const std::multiset<long> original_areas = image_areas(original_pdf);
  ASSERT_EQ(original_areas.size(), 3u);
  const std::string pages = testing::command_output("qpdf --show-npages " + quoted(original_pdf));
  // qpdf ends its answer with a newline, which stays in the string, and the copies' answers are
  // compared with it as they are.
  ASSERT_EQ(pages, "3\n");
  // At 20 pixels per inch a photo of 6 by 4.5 inches covers 120 by 90 pixels. So coarse a picture
  // averages out JPEG noise, while a missing or shifted photo still shows. MuPDF puts the page
  // number in place of %d.
  testing::command_output("mutool draw -r 20 -o " + quoted(pdfs + "/original-%d.png") + " " +
                          quoted(original_pdf));
  // The output's name is the input's with "_compressed" added, and the PDF takes its name from the
  // output.
  for (const std::string name : {"Khảo sát #1_compressed", "survey_compressed"}) {
    SCOPED_TRACE(name);
    const std::string pdf = pdfs + "/" + name + ".pdf";
    EXPECT_EQ(testing::command_output("qpdf --show-npages " + quoted(pdf)), pages);
    EXPECT_EQ(words_of(testing::command_output("mutool draw -F txt -o - " + quoted(pdf))),
              original_text);
    const std::multiset<long> areas = image_areas(pdf);
    ASSERT_EQ(areas.size(), 3u);
    // The set is sorted, so rbegin() is the copy's largest photo and begin() the original's
    // smallest. If the first is below the second, the photos need not be matched up in pairs.
    EXPECT_LT(*areas.rbegin(), *original_areas.begin()) << "every photo is smaller";
    // Both copies are rendered to the same file names, so the pages must be compared before the
    // next turn writes over them.
    testing::command_output("mutool draw -r 20 -o " + quoted(pdfs + "/copy-%d.png") + " " +
                            quoted(pdf));
    for (int page = 1; page <= 3; ++page) {
      const std::string number = std::to_string(page);
      // A mean of 6 out of 255 is a little over 2 percent, which leaves room for recompression and
      // resampling but not for a lost photo.
      EXPECT_LT(
          difference(pdfs + "/original-" + number + ".png", pdfs + "/copy-" + number + ".png"), 6.0)
          << "page " << page << " looks different";
    }
  }
}

// The route over the real converter, or over `program` in its place, with a test's own bound.
std::optional<std::string> run_route(WordAutomation& automation, const std::string& input,
                                     const std::string& output) {
  // Turns the outcome into a value: the exception's text on failure, nullopt on success. A case
  // that unexpectedly succeeds then fails the comparison with its message instead of passing
  // unnoticed.
  try {
    compress_word(automation,
                  {input, output, testing::settings_of(60, 1280), [](const std::string&) {}});
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::nullopt;
}

// Runs documents that must be refused, one after another, and after each asks for the exact
// message, an end within a minute, no output file and no folder or process left behind.
TEST_F(RealLibreOffice, DocsThatCannotBeConvertedFailWithNothingLeft) {
  const std::string docx = work_.file("survey.docx");
  write_photo_docx(docx);
  const std::string plain = work_.file("plain.doc");
  const std::string secret = work_.file("secret.doc");
  // The script writes two documents, an ordinary one and one with a password. The system's Python
  // is named by its full path because Debian installs the uno module for that one, and another
  // python3 on the path might not have it.
  ASSERT_NO_THROW(
      testing::command_output("timeout 180 /usr/bin/python3 " +
                              quoted(std::string(TRELVO_TEST_SOURCE_DIR) + "/word_make_docs.py") +
                              " " + quoted(work_.file("maker_profile")) + " " + quoted(docx) + " " +
                              quoted(plain) + " " + quoted(secret) + " 2>&1"))
      << "the fixture needs Debian's python3-uno";
  // Keeps the beginning, with the signature of a Word file, and drops the rest, so the file gets
  // as far as LibreOffice and fails there.
  write_bytes(work_.file("damaged.doc"), read_bytes(plain).substr(0, 20000));
  write_bytes(work_.file("empty.doc"), "");
  write_bytes(work_.file("notes.doc"), "Meeting notes, saved as plain text with a .doc name.\n");
  // Real picture data under a .doc name, so the contents and not the extension must decide.
  write_bytes(work_.file("photo.doc"), jpeg_photo(64, 48, 1));
  // A complete document, so that the converter's hanging is the only thing that can go wrong with
  // it.
  write_bytes(work_.file("slow.doc"), read_bytes(plain));

  // A converter that hangs, with a helper of its own as LibreOffice's oosplash has soffice.bin.
  const std::string pids = work_.file("hung.pids");
  const std::string hung_program = work_.file("soffice");
  // $$ is the script's own pid and $! that of the sleep it puts in the background, so one start
  // adds two lines to the file. The wait keeps the script alive beside its helper, and both must
  // be ended.
  write_bytes(hung_program, "#!/bin/sh\necho $$ >> '" + pids + "'\nsleep 600 &\necho $! >> '" +
                                pids + "'\nwait\n");
  fs::permissions(fs_path(hung_program), fs::perms::owner_all);
  LibreOfficeAutomation real(program_);
  // The bound of one second is the "1 giây" in the message expected for slow.doc, so the two
  // change together.
  LibreOfficeAutomation hung(hung_program, {std::chrono::seconds(1), std::chrono::seconds(0)});

  // Each row names its converter by reference. Only slow.doc goes to the hanging one, the others
  // to the real LibreOffice.
  const struct {
    const char* file;
    LibreOfficeAutomation& automation;
    std::string message;
  } cases[] = {
      {"empty.doc", real, "Không nén được 'empty.doc' vì file trống."},
      {"notes.doc", real, "Không nén được 'notes.doc' vì đây không phải tài liệu Word."},
      {"photo.doc", real, "Không nén được 'photo.doc' vì đây không phải tài liệu Word."},
      {"secret.doc", real,
       "Không nén được 'secret.doc' vì tài liệu được bảo vệ bằng mật khẩu.\n"
       "Cách khác: mở file, bỏ mật khẩu, lưu lại rồi nén lại."},
      {"damaged.doc", real, "LibreOffice không mở được 'damaged.doc': file có thể bị hỏng."},
      {"slow.doc", hung, "LibreOffice chưa chuyển xong 'slow.doc' sau 1 giây nên đã bị dừng."},
  };
  const std::string system_temp = make_system_temp();
  const ScopedTempDirectory temp(system_temp);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The same name serves all cases. Since it must be absent after each one, no case can find an
    // output left by an earlier one.
    const std::string output = work_.file("out_compressed.doc");
    // The steady clock does not jump when the system's time is set, so the measured span can be
    // relied on.
    const auto start = std::chrono::steady_clock::now();

    EXPECT_EQ(run_route(c.automation, work_.file(c.file), output), c.message);

    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_FALSE(file_exists(output));
    EXPECT_THAT(entries_in(system_temp), IsEmpty());
    EXPECT_THAT(processes_mentioning(system_temp), IsEmpty());
  }
  std::ifstream hung_pids(pids);
  int hung_processes = 0;
  // Reads one pid per turn and counts it. The count matters as much as the check inside: with an
  // empty file the loop would pass without having looked at anything.
  for (std::string pid; hung_pids >> pid; ++hung_processes) {
    EXPECT_FALSE(still_running(pid)) << "process " << pid << " of the hung converter";
  }
  // Started twice with its helper: as the document's office, which never got ready, and as the
  // converter on its own.
  EXPECT_EQ(hung_processes, 4);
}

// A document's conversions go to one office kept running for it; an office that crashed is
// replaced for the next conversion, and one that hung is ended with its conversion and replaced.
TEST_F(RealLibreOffice, TheDocumentsOfficeIsKeptAndReplacedWhenItCrashesOrHangs) {
  const std::string docx = work_.file("survey.docx");
  write_photo_docx(docx);
  const std::string system_temp = make_system_temp();
  const ScopedTempDirectory temp(system_temp);
  // Given to start_instance as its work folder. The processes started for the instance carry this
  // path in their command lines, which is how the test finds them.
  const std::string folder = system_temp + "/instance";
  // The office holds its own file open; the converters name the document.
  const auto offices = [&] {
    std::vector<std::string> found;
    for (const std::string& process : processes_mentioning(folder)) {
      // soffice.bin is the process that does the work, as opposed to its wrapper; kept.txt tells
      // the kept office from a converter running beside it.
      if (process.find("soffice.bin") != std::string::npos &&
          process.find("kept.txt") != std::string::npos) {
        // Cuts "4711: soffice.bin ..." down to "4711".
        found.push_back(process.substr(0, process.find(':')));
      }
    }
    return found;
  };
  {
    LibreOfficeAutomation real(program_);
    const std::unique_ptr<WordApplication> word = real.start_instance(folder);
    // One document stays open for the whole block, so the conversions below are calls on the same
    // object and can share its office.
    const std::unique_ptr<WordDocument> document = word->open_document(docx);
    document->save_as(work_.file("first.doc"), WD_FORMAT_DOC97);
    const std::vector<std::string> first = offices();
    ASSERT_EQ(first.size(), 1u) << "one office, kept after its first conversion";
    document->save_as(work_.file("second.pdf"), WD_FORMAT_PDF);
    // Compares pids: an equal list means the process from the first conversion is still the one
    // running.
    EXPECT_EQ(offices(), first) << "the same office for the second";

    // The conversion right after the crash may still find the old office's wrapper about to end,
    // and then converts by itself; by the next, a new office is kept.
    ::kill(std::stoi(first[0]), SIGKILL);
    // Both conversions have to succeed, but the new office is looked for only after the second,
    // when one must be running.
    for (const char* target : {"third.doc", "fourth.doc"}) {
      document->save_as(work_.file(target), WD_FORMAT_DOC97);
      // The first four bytes of the compound file signature show that a .doc was written and not
      // just an empty file.
      EXPECT_TRUE(read_bytes(work_.file(target)).starts_with("\xD0\xCF\x11\xE0")) << target;
    }
    const std::vector<std::string> fourth = offices();
    EXPECT_EQ(fourth.size(), 1u);
    EXPECT_NE(fourth, first) << "a new office after the crash";
    // Ends the office, so that the search right after the block finds no process that mentions the
    // folder.
    word->quit();
  }
  EXPECT_THAT(processes_mentioning(folder), IsEmpty());

  // An office that takes the conversion and never answers, as a stand-in that does nothing.
  const std::string pids = work_.file("office.pids");
  const std::string hanging = work_.file("soffice");
  // Started with kept.txt as last argument, the script plays the office: the loop leaves that
  // argument in $a, and LibreOffice's lock file is created beside it, as if the document were
  // open. In both parts it then sleeps. Because of exec the sleep keeps the pid that was written
  // down, so checking that pid checks the process itself.
  write_bytes(hanging, "#!/bin/sh\necho $$ >> '" + pids +
                           "'\ncase \"$*\" in *kept.txt) for a; do :; done; "
                           ": > \"$(dirname \"$a\")/.~lock.kept.txt#\";; esac\nexec sleep 600\n");
  fs::permissions(fs_path(hanging), fs::perms::owner_all);
  LibreOfficeAutomation hung(hanging, {std::chrono::seconds(1), std::chrono::seconds(0)});
  const std::unique_ptr<WordApplication> word = hung.start_instance(folder);
  const std::unique_ptr<WordDocument> document = word->open_document(work_.file("first.doc"));
  // Two conversions, because the second shows that the hung office was not used again: two starts
  // for each give the four pids expected below, where a reused office would give three.
  for (const char* target : {"hung1.docx", "hung2.docx"}) {
    EXPECT_THROW(document->save_as(work_.file(target), WD_FORMAT_DOCX), std::runtime_error);
  }
  std::ifstream started(pids);
  std::vector<std::string> started_pids;
  for (std::string pid; started >> pid;) started_pids.push_back(pid);
  // Each conversion: an office, then the converter that hangs on it; both ended with it.
  EXPECT_EQ(started_pids.size(), 4u);
  for (const std::string& pid : started_pids) EXPECT_FALSE(still_running(pid)) << pid;
  word->quit();
}

// Three old formats are converted at once, and the copies must hold the same text in Word 97's
// structure. The text is read back with LibreOffice from copies of the results under plain names.
TEST_F(RealLibreOffice, WordFilesOlderThanWord97BecomeWord97CopiesWithTheirText) {
  const struct {
    const char* kind;
    std::string name;
    const std::string& line;
  } cases[] = {
      {"word6", "report6.doc", LINE_WORD6},
      // A name LibreOffice cannot open by itself: its bytes are not UTF-8.
      {"word95", "report95 \xFF\xFE.doc", LINE_WORD6},
      {"word2", "report2.doc", LINE_WORD2},
  };
  // Taken from the table itself, so a new row needs no other change for the loops and vectors
  // below.
  constexpr std::size_t COUNT = std::size(cases);
  std::vector<std::string> inputs;
  std::vector<std::string> texts;
  for (const auto& c : cases) {
    const std::string input = work_.file(c.name);
    // The kind is part of the text, so mixed-up results would be noticed. The accented letters all
    // exist in the Western single-byte code page, which suits formats that store text in 8 bits.
    const std::string text = std::string("Rapport annuel ") + c.kind + ": café, naïve, Übergröße.";
    ASSERT_NO_THROW(testing::command_output(
        "/usr/bin/python3 " + quoted(std::string(TRELVO_TEST_SOURCE_DIR) + "/word_make_legacy.py") +
        " " + c.kind + " " + quoted(input) + " " + quoted(text) + " 2>&1"));
    inputs.push_back(input);
    texts.push_back(text);
  }
  const std::string system_temp = make_system_temp();
  const ScopedTempDirectory temp(system_temp);

  // Sized in advance as in the photo test, so each thread fills its own element without a lock.
  std::vector<CompressionResult> results(COUNT);
  std::vector<std::vector<std::string>> logs(COUNT);
  {
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < COUNT; ++i) {
      runs.emplace_back([&, i] {
        results[i] = compress_single_file(
            inputs[i], 60, 1280, [&logs, i](const std::string& line) { logs[i].push_back(line); });
      });
    }
    for (std::thread& run : runs) run.join();
  }

  // The oracle: LibreOffice's own text export of each copy, under a name it can open.
  std::vector<std::string> copies;
  for (std::size_t i = 0; i < COUNT; ++i) {
    SCOPED_TRACE(cases[i].kind);
    ASSERT_TRUE(results[i].success) << results[i].error.value_or("");
    // The line about the old format comes right after the one about .docx. There is no "Found"
    // line, because these documents have no pictures.
    EXPECT_THAT(logs[i], ElementsAre(LINE_TO_DOCX, cases[i].line, LINE_TO_DOC, LINE_CHECK));
    // The result keeps the input's odd name, which LibreOffice could not open from a command line,
    // so its bytes are written again under an ASCII name.
    copies.push_back(work_.file(std::string("copy_") + cases[i].kind + ".doc"));
    write_bytes(copies.back(), read_bytes(*results[i].output));
    // Word 97 uses one of two table streams, and either may be the current one, so both names are
    // accepted. They are UTF-16 literals because a compound file's directory stores its names that
    // way.
    EXPECT_TRUE(ole_directory_lists(copies.back(), u"1Table") ||
                ole_directory_lists(copies.back(), u"0Table"))
        << "a Word 97 document keeps its tables in a stream of their own";
  }
  EXPECT_THAT(entries_in(system_temp), IsEmpty());
  const std::string texts_folder = work_.file("text");
  libreoffice_convert(program_, work_, copies, "txt:Text (encoded):UTF8", texts_folder);
  for (std::size_t i = 0; i < COUNT; ++i) {
    // The UTF-8 byte order mark takes three bytes. Left in place, it would stick to the first word
    // and make the comparison fail.
    const std::string text =
        read_bytes(texts_folder + "/copy_" + cases[i].kind + ".txt").substr(3);  // past the BOM
    EXPECT_EQ(words_of(text), texts[i]) << cases[i].kind;
  }
}

// What the copy's check must not take for lost content: fields whose results follow the layout,
// notes, a table, a footer, a hyperlink.
TEST_F(RealLibreOffice, DocWithNotesTablesAndFieldsPassesItsCheckWithItsText) {
  // The flat form of an OpenDocument text is a single XML file, so it can be written as a string
  // without building a zip package.
  const std::string flat = work_.file("minutes.fodt");
  // The page number and page count in the footer and the date are fields that may be worked out
  // anew when the file is loaded. The rest covers text outside the plain flow of paragraphs: a
  // heading, a footnote, table cells and a link.
  write_bytes(
      flat,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.3\" "
      "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:master-styles>"
      "<style:master-page style:name=\"Standard\"><style:footer><text:p>Trang <text:page-number "
      "text:select-page=\"current\">1</text:page-number> / <text:page-count>1</text:page-count>"
      "</text:p></style:footer></style:master-page></office:master-styles><office:body>"
      "<office:text><text:h text:outline-level=\"1\">Biên bản họp</text:h><text:p>Ý kiến đầu "
      "tiên<text:note text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
      "<text:note-body><text:p>Ghi chú cuối trang.</text:p></text:note-body></text:note> được "
      "ghi lại.</text:p><table:table><table:table-column table:number-columns-repeated=\"2\"/>"
      "<table:table-row><table:table-cell><text:p>Ô một</text:p></table:table-cell>"
      "<table:table-cell><text:p>Ô hai</text:p></table:table-cell></table:table-row>"
      "</table:table><text:p>Xem <text:a xlink:href=\"https://example.org/\">trang này</text:a>, "
      "ngày <text:date>2024-01-01</text:date>.</text:p></office:text></office:body>"
      "</office:document>");
  libreoffice_convert(program_, work_, {flat}, "doc:MS Word 97", utf8_of(work_.path()));
  const std::string input = work_.file("minutes.doc");
  const std::string system_temp = make_system_temp();
  const ScopedTempDirectory temp(system_temp);
  std::vector<std::string> log;

  const CompressionResult result = compress_single_file(
      input, 60, 1280, [&log](const std::string& line) { log.push_back(line); });

  ASSERT_TRUE(result.success) << result.error.value_or("");
  // The run ends with the check and no further line. With no picture in the document there is no
  // "Found" line either.
  EXPECT_THAT(log, ElementsAre(LINE_TO_DOCX, LINE_TO_DOC, LINE_CHECK));
  EXPECT_THAT(entries_in(system_temp), IsEmpty());
  const std::string texts = work_.file("text");
  libreoffice_convert(program_, work_, {input, *result.output}, "txt:Text (encoded):UTF8", texts);
  // The byte order mark is left on here because both texts come from the same export and carry it
  // alike.
  const std::string original = words_of(read_bytes(texts + "/minutes.txt"));
  // Makes sure that the text of a table cell reached the original's export, since two exports that
  // both lost it would still be equal.
  EXPECT_THAT(original, ::testing::HasSubstr("Ô hai"));
  EXPECT_EQ(words_of(read_bytes(texts + "/minutes_compressed.txt")), original);
}

TEST_F(RealLibreOffice, PictureLinkedToAUrlIsNotFetched) {
  // Bound but not yet listening, so the port is reserved while a connection to it is refused.
  LoopbackPort port;
  const std::string url = "http://127.0.0.1:" + std::to_string(port.port()) + "/x.png";
  const std::string docx = work_.file("linked.docx");
  write_linked_picture_docx(docx, url);
  libreoffice_convert(program_, work_, {docx}, "doc:MS Word 97", utf8_of(work_.path()));
  const std::string input = work_.file("linked.doc");
  // The link must have survived the making of the fixture. Without it there would be nothing to
  // fetch, and a count of zero would prove nothing.
  ASSERT_THAT(read_bytes(input), ::testing::HasSubstr(url)) << "the .doc keeps the link";
  const std::string system_temp = make_system_temp();
  const ScopedTempDirectory temp(system_temp);
  // Listening starts only after the fixture's own conversion, which may try to load the picture.
  // From here on, a connection can only come from the compression under test.
  port.listen();

  const CompressionResult result = compress_single_file(input, 60, 1280, {});

  ASSERT_TRUE(result.success) << result.error.value_or("");
  // Asked after the conversion has finished. A fetch made at any time during it would still be
  // waiting in the kernel's queue and be counted.
  EXPECT_EQ(port.connections_taken(), 0);
  EXPECT_THAT(read_bytes(*result.output), ::testing::HasSubstr(url)) << "the copy keeps the link";
}

// Lays out small folders with stub programs and passes both the search path and the list of usual
// places, so the outcome does not depend on what is installed on the machine.
TEST(LibreOfficeDiscovery, FindsTheProgramOnThePathOrWhereItIsUsuallyInstalled) {
  const TempDir dir;
  const auto folder = [&](const std::string& name) {
    fs::create_directories(dir.path() / name);
    return dir.file(name);
  };
  // Writes a stub with the given permissions and returns its path, so that a row can use the path
  // as the expected result.
  const auto program = [&](const std::string& path, fs::perms perms) {
    write_bytes(path, "#!/bin/sh\n");
    fs::permissions(fs_path(path), perms);
    return path;
  };
  const std::string plain = folder("plain");
  // Readable and writable but not executable, so the right name alone must not be enough.
  program(plain + "/soffice", fs::perms::owner_read | fs::perms::owner_write);
  const std::string folder_named = folder("folder_named");
  // A directory normally has execute bits too, so a test of those bits alone would take it for a
  // program.
  fs::create_directory(fs_path(folder_named + "/soffice"));
  const std::string both = folder("both");
  program(both + "/libreoffice", fs::perms::owner_all);
  program(both + "/soffice", fs::perms::owner_all);
  const std::string launcher = folder("launcher");
  program(launcher + "/libreoffice", fs::perms::owner_all);
  const std::string installed = program(folder("opt") + "/soffice", fs::perms::owner_all);

  // Each row gives a search path, the usual places and the expected result. The path "::" followed
  // by a folder begins with two empty entries, which must neither be taken for a match nor end the
  // search.
  const struct {
    const char* row;
    std::string search_path;
    std::vector<std::string> locations;
    std::optional<std::string> found;
  } cases[] = {
      {"nothing anywhere", "", {}, std::nullopt},
      {"a file that cannot run and a folder are passed over",
       plain + ":" + folder_named,
       {},
       std::nullopt},
      {"soffice before libreoffice in one folder", plain + ":" + both, {}, both + "/soffice"},
      {"libreoffice alone", "::" + launcher, {}, launcher + "/libreoffice"},
      {"the path before the usual places", launcher, {installed}, launcher + "/libreoffice"},
      {"a usual place when the path has none", plain, {dir.file("missing"), installed}, installed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_libreoffice(c.search_path, c.locations), c.found) << c.row;
  }
}

TEST(LibreOfficeDiscovery, WithoutLibreOfficeADocFailsSayingSo) {
  const TempDir work;
  const std::string system_temp = work.file("temp");
  fs::create_directory(fs_path(system_temp));
  const ScopedTempDirectory temp(system_temp);
  const std::string input = work.file("plan.doc");
  // Begins with the compound file signature, so the file looks like an old Word document and the
  // refusal can be put down to the missing program.
  write_bytes(input, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 legacy Word bytes");
  const std::string output = work.file("plan_compressed.doc");
  std::vector<std::string> log;
  // Like run_route, but it keeps the log, because this test also asks that no progress line was
  // written.
  const auto route = [&](WordAutomation& automation) -> std::optional<std::string> {
    try {
      compress_word(automation, {input, output, testing::settings_of(60, 0),
                                 [&log](const std::string& line) { log.push_back(line); }});
    } catch (const std::exception& e) {
      return e.what();
    }
    return std::nullopt;
  };

  // Stands for a machine on which the search found no program.
  LibreOfficeAutomation none(std::nullopt);
  EXPECT_EQ(route(none), MESSAGE_NO_LIBREOFFICE);
  // Found once, gone by the time the file comes.
  LibreOfficeAutomation removed(work.file("uninstalled/soffice"));
  EXPECT_EQ(route(removed), MESSAGE_NO_LIBREOFFICE);

  // Both failures have to come before any visible work: no progress line, no temporary folder left
  // and no output file.
  EXPECT_THAT(log, IsEmpty());
  EXPECT_THAT(entries_in(system_temp), IsEmpty());
  EXPECT_FALSE(file_exists(output));
}

}  // namespace
}  // namespace trelvo
