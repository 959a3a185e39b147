#include "word/libreoffice_automation.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bytes.h"
#include "platform/child_process.h"
#include "platform/file_io.h"
#include "word/kept_office.h"
#include "word/word_doc_format.h"

namespace trelvo {
namespace {

// soffice's exit status when it cannot create or lock its user installation (our profile folder),
// as it does when the temporary folder is full.
constexpr int EXIT_NO_USER_INSTALLATION = 77;

namespace fs = std::filesystem;

// The filters that keep a Word document's content, pictures included. Naming the import filter
// matters as much as the export one: left to itself, LibreOffice opens any file at all (plain
// text, a photo, random bytes) and converts it without complaint.
constexpr char FILTER_DOC[] = "MS Word 97";
constexpr char FILTER_DOC_WORD6[] = "MS Word 95";
constexpr char FILTER_DOC_WORD2[] = "MS WinWord 5";
constexpr char FILTER_DOCX[] = "MS Word 2007 XML";
constexpr char FILTER_PDF[] = "writer_pdf_Export";

// The profile's settings, read as LibreOffice starts. A document can link a picture to a URL,
// which LibreOffice fetches as it converts: a beacon to whoever made the document, and a request
// to any host this machine reaches. None of the settings named for link updates stops it; taking
// away the content providers that speak HTTP, WebDAV, FTP and CMIS does, and the link is kept in
// the copy as it was.
constexpr char PROFILE_SETTINGS[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.ucb.Configuration/ContentProviders/Local/SecondaryKeys/"
    "Office/ProviderData\">"
    "<node oor:name=\"Provider3\" oor:op=\"remove\"/>"
    "<node oor:name=\"Provider4\" oor:op=\"remove\"/>"
    "<node oor:name=\"Provider4a\" oor:op=\"remove\"/>"
    "<node oor:name=\"Provider6\" oor:op=\"remove\"/>"
    "<node oor:name=\"Provider12\" oor:op=\"remove\"/>"
    "<node oor:name=\"Provider12a\" oor:op=\"remove\"/>"
    "<node oor:name=\"Provider12b\" oor:op=\"remove\"/>"
    "<node oor:name=\"Provider43\" oor:op=\"remove\"/>"
    "</item>\n"
    "</oor:items>\n";

std::string quoted_name(const std::string& path) {
  return "'" + utf8_of(fs_path(path).filename()) + "'";
}

bool is_executable_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// A file URL for `path`, every byte outside the unreserved set and '/' percent-encoded.
std::string file_url(const fs::path& path) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : utf8_of(fs::absolute(path))) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      url += c;
    } else {
      url += '%';
      url += DIGITS[byte >> 4];
      url += DIGITS[byte & 0xF];
    }
  }
  return url;
}

std::chrono::milliseconds bound_for(const ConversionBound& bound, std::uint64_t bytes) {
  constexpr std::uint64_t MIB = 1024 * 1024;
  return bound.base + bound.per_mib * static_cast<std::int64_t>((bytes + MIB - 1) / MIB);
}

// The last line LibreOffice wrote that says something about the document.
std::string last_message(const std::string& output) {
  std::string last;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Printed on every start where no Java is installed, which the converter does not need.
    if (!line.empty() && !line.starts_with("Warning: failed to launch javaldx")) {
      last = std::move(line);
    }
    start = end + 1;
  }
  return last;
}

// Moves the converter's file to `target`, copying where the two lie on different file systems.
void move_into_place(const fs::path& produced, const std::string& target) {
  std::error_code ec;
  fs::rename(produced, fs_path(target), ec);
  if (!ec) return;
  if (ec != std::errc::cross_device_link) {
    throw std::runtime_error("Cannot write '" + target + "': " + ec.message());
  }
  // The bytes alone: std::filesystem's copy would also give the copy the file's access, which a
  // confined worker may not change.
  PendingFile pending(target);
  copy_file_content(ReadSource(utf8_of(produced)), pending.temp_path());
  pending.commit();
}

class LibreOfficeInstance;

class LibreOfficeDocument final : public WordDocument {
 public:
  LibreOfficeDocument(LibreOfficeInstance& instance, std::string path, const char* import_filter)
      : instance_(instance), path_(std::move(path)), import_filter_(import_filter) {}

  void save_as(const std::string& absolute_path, int file_format) override;
  // The converter holds nothing open between saves.
  void close_without_saving() override {}

 private:
  LibreOfficeInstance& instance_;
  std::string path_;
  const char* import_filter_;
};

// The work folder holds the user profile, made by the first conversion and reused by the second,
// an output folder that each conversion starts empty, and the converter's temporary folder.
class LibreOfficeInstance final : public WordApplication {
 public:
  LibreOfficeInstance(std::string program, ConversionBound bound, const std::string& work_folder)
      : program_(std::move(program)),
        bound_(bound),
        folder_(fs_path(work_folder)),
        profile_(folder_ / "profile"),
        converted_(folder_ / "converted"),
        temp_(folder_ / "temp"),
        office_(program_, file_url(profile_), folder_, temp_) {
    std::error_code ec;
    if (!fs::create_directory(folder_, ec)) {
      throw WorkFolderError("'" + utf8_of(folder_) +
                            "': " + (ec ? ec.message() : "it already exists"));
    }
    try {
      fs::create_directories(profile_ / "user");
      fs::create_directory(temp_);
      write_file(utf8_of(profile_ / "user" / "registrymodifications.xcu"), PROFILE_SETTINGS);
    } catch (const fs::filesystem_error& e) {
      remove_folder();
      throw WorkFolderError("'" + utf8_of(e.path1()) + "': " + e.code().message());
    } catch (const std::exception& e) {
      remove_folder();
      throw WorkFolderError(e.what());
    }
  }
  LibreOfficeInstance(const LibreOfficeInstance&) = delete;
  LibreOfficeInstance& operator=(const LibreOfficeInstance&) = delete;
  // The folder is ours even if nobody told us to quit.
  ~LibreOfficeInstance() override {
    office_.end();
    remove_folder();
  }

  // The converter has no window and never asks anything.
  void set_visible(bool /*visible*/) override {}
  void set_display_alerts(int /*alerts*/) override {}

  std::unique_ptr<WordDocument> open_document(const std::string& absolute_path) override {
    const WordDocHeader header = read_word_doc_header(absolute_path);
    const char* filter = nullptr;
    switch (header.format) {
      case WordDocFormat::kEmpty:
        throw std::runtime_error("Không nén được " + quoted_name(absolute_path) +
                                 " vì file trống.");
      case WordDocFormat::kNotWord:
        throw std::runtime_error("Không nén được " + quoted_name(absolute_path) +
                                 " vì đây không phải tài liệu Word.");
      case WordDocFormat::kWord1Or2:
        filter = FILTER_DOC_WORD2;
        break;
      case WordDocFormat::kWord6Or95:
        filter = FILTER_DOC_WORD6;
        break;
      case WordDocFormat::kWord97:
        filter = FILTER_DOC;
        break;
      case WordDocFormat::kOfficeOpenXml:
        filter = FILTER_DOCX;
        break;
    }
    if (header.encrypted) {
      throw std::runtime_error("Không nén được " + quoted_name(absolute_path) +
                               " vì tài liệu được bảo vệ bằng mật khẩu.\n"
                               "Cách khác: mở file, bỏ mật khẩu, lưu lại rồi nén lại.");
    }
    return std::make_unique<LibreOfficeDocument>(*this, absolute_path, filter);
  }

  void quit() override {
    office_.end();
    remove_folder();
  }

  void convert(const std::string& source, const char* import_filter, const std::string& target,
               int file_format) {
    const char* export_filter = nullptr;
    const char* extension = nullptr;
    if (file_format == WD_FORMAT_DOCX) {
      export_filter = FILTER_DOCX;
      extension = "docx";
    } else if (file_format == WD_FORMAT_DOC97) {
      export_filter = FILTER_DOC;
      extension = "doc";
    } else if (file_format == WD_FORMAT_PDF) {
      export_filter = FILTER_PDF;
      extension = "pdf";
    } else {
      throw std::runtime_error("LibreOffice không lưu được ở định dạng Word " +
                               std::to_string(file_format) + ".");
    }
    fs::remove_all(converted_);
    fs::create_directory(converted_);
    fs::create_directory(temp_);

    // LibreOffice reads the document through a link of ours: it cannot open a path whose bytes
    // are not UTF-8, and whatever it keeps beside the document while it works stays in our folder.
    const fs::path link =
        folder_ / (import_filter == FILTER_DOCX ? "document.docx" : "document.doc");
    fs::remove(link);
    fs::create_symlink(fs_path(source), link);

    const std::string name = quoted_name(source);
    const std::chrono::milliseconds limit = bound_for(bound_, file_size_of(source));
    // With the document's office running, the converter below hands it the conversion; else it
    // converts by itself. A start takes 3 s with a new profile here.
    const bool kept = office_.ensure_running(bound_.base / 3);
    const ChildOutcome outcome = run_child_process(
        {program_, "-env:UserInstallation=" + file_url(profile_), "--headless", "--invisible",
         "--nologo", "--norestore", "--nodefault", std::string("--infilter=") + import_filter,
         "--convert-to", std::string(extension) + ":" + export_filter, "--outdir",
         utf8_of(converted_), file_url(link)},
        limit,
        // Its own temporary files go into our folder, which goes with it even if it is killed.
        {"TMPDIR=" + utf8_of(temp_)});
    fs::remove(link);
    // An office that hung or ended on this conversion is not trusted with the next one.
    if (kept && (outcome.ending != ChildOutcome::Ending::kExited || !office_.running())) {
      office_.end();
    }
    const std::string said = last_message(outcome.output);
    const std::string detail = said.empty() ? "" : ": " + said;
    switch (outcome.ending) {
      case ChildOutcome::Ending::kTimedOut:
        throw std::runtime_error("LibreOffice chưa chuyển xong " + name + " sau " +
                                 std::to_string((limit.count() + 999) / 1000) +
                                 " giây nên đã bị dừng.");
      case ChildOutcome::Ending::kSignalled:
        throw std::runtime_error("LibreOffice bị dừng bởi tín hiệu " +
                                 std::to_string(outcome.code) + " khi đang chuyển " + name + ".");
      case ChildOutcome::Ending::kExited:
        if (outcome.code == EXIT_NO_USER_INSTALLATION) {
          throw std::runtime_error(
              "LibreOffice không tạo được hồ sơ làm việc của nó trong thư mục tạm (thư mục tạm "
              "có thể đã đầy hoặc không ghi được): " +
              utf8_of(profile_) + ".");
        }
        if (outcome.code != 0) {
          throw std::runtime_error("LibreOffice không chuyển được " + name + " (mã thoát " +
                                   std::to_string(outcome.code) + ")" + detail);
        }
        break;
    }
    // The converter exits with 0 even when it could not load the document, so only the file it
    // wrote tells whether it worked.
    const fs::path produced = only_file_in(converted_);
    const std::string_view magic = file_format == WD_FORMAT_DOCX  ? ZIP_SIGNATURE
                                   : file_format == WD_FORMAT_PDF ? PDF_SIGNATURE
                                                                  : OLE_SIGNATURE;
    if (produced.empty() || !read_file_head(utf8_of(produced), 8).starts_with(magic)) {
      throw std::runtime_error("LibreOffice không mở được " + name + ": file có thể bị hỏng.");
    }
    move_into_place(produced, target);
    fs::remove_all(converted_);
  }

 private:
  static fs::path only_file_in(const fs::path& folder) {
    fs::path found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (!found.empty() || !entry.is_regular_file()) return {};
      found = entry.path();
    }
    return found;
  }

  void remove_folder() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  std::string program_;
  ConversionBound bound_;
  fs::path folder_;
  fs::path profile_;
  fs::path converted_;
  fs::path temp_;
  KeptOffice office_;
};

void LibreOfficeDocument::save_as(const std::string& absolute_path, int file_format) {
  instance_.convert(path_, import_filter_, absolute_path, file_format);
}

}  // namespace

std::optional<std::string> find_libreoffice(std::string_view search_path,
                                            const std::vector<std::string>& install_locations) {
  std::size_t start = 0;
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string_view::npos) end = search_path.size();
    const std::string_view folder = search_path.substr(start, end - start);
    // An empty entry means the current directory, which is no place to pick a program from.
    if (!folder.empty()) {
      for (const char* name : {"soffice", "libreoffice"}) {
        const fs::path candidate = fs_path(folder) / name;
        if (is_executable_file(candidate)) return utf8_of(candidate);
      }
    }
    start = end + 1;
  }
  for (const std::string& location : install_locations) {
    if (is_executable_file(fs_path(location))) return location;
  }
  return std::nullopt;
}

std::optional<std::string> find_libreoffice() {
  const char* path = std::getenv("PATH");
  std::vector<std::string> locations = {
      "/usr/lib/libreoffice/program/soffice",
      "/usr/local/lib/libreoffice/program/soffice",
      "/opt/libreoffice/program/soffice",
      "/Applications/LibreOffice.app/Contents/MacOS/soffice",
  };
  // Versioned folders of LibreOffice's own Linux packages: /opt/libreoffice7.6 and so on.
  std::error_code ec;
  std::vector<std::string> versioned;
  for (fs::directory_iterator it("/opt", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("libreoffice")) {
      versioned.push_back(utf8_of(it->path() / "program" / "soffice"));
    }
  }
  std::sort(versioned.rbegin(), versioned.rend());
  locations.insert(locations.end(), versioned.begin(), versioned.end());
  return find_libreoffice(path != nullptr ? path : "", locations);
}

ConversionBound default_conversion_bound() {
  // Measured here: one conversion of a 6 MB document with ten photos takes 2.4 s (about 2 s of
  // it starting LibreOffice, 3 s with a new profile), one of 150 MB takes 15 s. The bound leaves
  // room for a machine ten times slower, so that only a conversion that is stuck is stopped, and
  // stays below the batch's limit on a silent worker (60 s and 2 s per MiB), so that the
  // conversion is ended here with its own message rather than with the worker.
  return {std::chrono::seconds(45), std::chrono::seconds(1)};
}

LibreOfficeAutomation::LibreOfficeAutomation(std::optional<std::string> program,
                                             ConversionBound bound)
    : program_(std::move(program)), bound_(bound) {}

std::unique_ptr<WordApplication> LibreOfficeAutomation::start_instance(
    const std::string& work_folder) {
  if (!program_ || !is_executable_file(fs_path(*program_))) {
    throw std::runtime_error("LibreOffice chưa được cài.");
  }
  return std::make_unique<LibreOfficeInstance>(*program_, bound_, work_folder);
}

}  // namespace trelvo
