#include "word/route.h"

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "office/route.h"
#include "pdf/qpdf_call.h"
#include "platform/file_io.h"
#include "platform/tagged_names.h"
#include "word/word_doc_content.h"
#include "word/word_doc_format.h"

namespace trelvo {
namespace {

constexpr char MSG_NO_AUTOMATION[] = "Máy này thiếu thư viện Windows để xử lý .doc.";
constexpr char MSG_NO_WORD[] =
    "Không nén được .doc vì máy chưa cài Microsoft Word.\n"
    "Cách khác: mở file bằng Word > Save As > chọn Word Document (.docx) rồi nén file .docx.";
constexpr char MSG_NO_LIBREOFFICE[] =
    "Không nén được .doc vì máy chưa cài LibreOffice.\n"
    "Cách khác: mở file bằng LibreOffice Writer > File > Save As > chọn Word 2007–365 (.docx) "
    "rồi nén file .docx.";
constexpr char LOG_TO_DOCX_WORD[] = "   .doc: đang chuyển sang .docx bằng Word...";
constexpr char LOG_TO_DOCX_LIBREOFFICE[] = "   .doc: đang chuyển sang .docx bằng LibreOffice...";
constexpr char LOG_TO_DOC[] = "   .doc: đang lưu kết quả trở lại định dạng .doc...";
constexpr char LOG_REFLOWED[] = "   .doc: nội dung giữ nguyên nhưng bố cục thay đổi: bản gốc ";
constexpr char LOG_CHECK_WORD[] = "   .doc: đang kiểm tra nội dung bản sao bằng Word...";
constexpr char LOG_CHECK_LIBREOFFICE[] =
    "   .doc: đang kiểm tra nội dung bản sao bằng LibreOffice...";
constexpr char LOG_WORD6[] =
    "   .doc: file Word 6.0/95, bản sao sẽ được lưu ở định dạng Word 97–2003.";
constexpr char LOG_WORD2[] =
    "   .doc: file Word 1.x/2.0, bản sao sẽ được lưu ở định dạng Word 97–2003.";

// What the route says, worded for the program that converts.
struct RouteTexts {
  const char* program;
  const char* unavailable;
  const char* cannot_start;
  const char* to_docx;
  const char* check;
};
constexpr RouteTexts WORD_TEXTS = {"Word", MSG_NO_AUTOMATION, MSG_NO_WORD, LOG_TO_DOCX_WORD,
                                   LOG_CHECK_WORD};
// Without LibreOffice found there is nothing to start, and the remedy is the same.
constexpr RouteTexts LIBREOFFICE_TEXTS = {"LibreOffice", MSG_NO_LIBREOFFICE, MSG_NO_LIBREOFFICE,
                                          LOG_TO_DOCX_LIBREOFFICE, LOG_CHECK_LIBREOFFICE};

const RouteTexts& texts_for(WordProgram program) {
  return program == WordProgram::kLibreOffice ? LIBREOFFICE_TEXTS : WORD_TEXTS;
}

std::string quoted_name(const std::string& path) {
  return "'" + utf8_of(fs_path(path).filename()) + "'";
}

std::string absolute_utf8(const std::string& path) {
  return utf8_of(std::filesystem::absolute(fs_path(path)));
}

void remove_ignoring_errors(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// A new, uniquely named folder in the system's temporary directory holding the intermediate
// files: the package made from the input, its compressed version, the .doc made from that, and
// the package made from the .doc to check it. The destructor removes those files and then the
// folder if it is empty; clean-up failures leave things in place without hiding the call's own
// outcome.
class ConversionFolder {
 public:
  ConversionFolder() {
    const std::filesystem::path base =
        std::filesystem::absolute(std::filesystem::temp_directory_path());
    std::random_device seed;
    std::mt19937_64 random(((std::uint64_t{seed()} << 32) | seed()));
    std::error_code ec;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path candidate =
          base / tagged_name(CONVERSION_FOLDER_PREFIX, hex(random()), "");
      if (std::filesystem::create_directory(candidate, ec)) {
        folder_ = std::move(candidate);
        notify_temporary_path(utf8_of(folder_), true);
        docx_ = utf8_of(folder_ / "converted.docx");
        docx_out_ = utf8_of(folder_ / "converted_compressed.docx");
        doc_out_ = utf8_of(folder_ / "converted_compressed.doc");
        check_ = utf8_of(folder_ / "check.docx");
        input_pdf_ = utf8_of(folder_ / "input.pdf");
        copy_pdf_ = utf8_of(folder_ / "copy.pdf");
        automation_ = utf8_of(folder_ / "automation");
        own_input_ = utf8_of(folder_ / "input.doc");
        return;
      }
      if (ec) break;
    }
    throw std::runtime_error("Cannot create a temporary folder in '" + utf8_of(base) +
                             "': " + (ec ? ec.message() : "every name tried is taken"));
  }
  ConversionFolder(const ConversionFolder&) = delete;
  ConversionFolder& operator=(const ConversionFolder&) = delete;
  ~ConversionFolder() {
    remove_ignoring_errors(fs_path(docx_));
    remove_ignoring_errors(fs_path(docx_out_));
    remove_ignoring_errors(fs_path(doc_out_));
    remove_ignoring_errors(fs_path(check_));
    remove_ignoring_errors(fs_path(input_pdf_));
    remove_ignoring_errors(fs_path(copy_pdf_));
    remove_ignoring_errors(fs_path(own_input_));
    remove_ignoring_errors(folder_);
    std::error_code ec;
    if (!std::filesystem::exists(folder_, ec) && !ec)
      notify_temporary_path(utf8_of(folder_), false);
  }

  const std::string& docx() const { return docx_; }
  const std::string& docx_out() const { return docx_out_; }
  const std::string& doc_out() const { return doc_out_; }
  const std::string& check() const { return check_; }
  const std::string& input_pdf() const { return input_pdf_; }
  const std::string& copy_pdf() const { return copy_pdf_; }
  // The program opens files by name, and a confined worker holds its input only as a
  // descriptor: the program then reads a copy here.
  std::string input_for_program(const ReadSource& input) const {
    if (input.by_name()) return absolute_utf8(input.name());
    try {
      copy_file_content(input, own_input_);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(
          std::string(
              "Không nén được .doc vì không tạo được thư mục làm việc trong thư mục tạm: ") +
          e.what() + ".");
    }
    return own_input_;
  }
  // Where the automation may keep files of its own; it removes them as it quits.
  const std::string& automation() const { return automation_; }

 private:
  static std::string hex(std::uint64_t value) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text(16, '0');
    for (char& c : text) {
      c = DIGITS[value & 0xf];
      value >>= 4;
    }
    return text;
  }

  std::filesystem::path folder_;
  std::string docx_;
  std::string docx_out_;
  std::string doc_out_;
  std::string check_;
  std::string input_pdf_;
  std::string copy_pdf_;
  std::string automation_;
  std::string own_input_;
};

// Automation for the calling thread, from construction to destruction.
class AutomatedThread {
 public:
  explicit AutomatedThread(WordAutomation& automation) : automation_(automation) {
    automation_.initialize_thread();
  }
  AutomatedThread(const AutomatedThread&) = delete;
  AutomatedThread& operator=(const AutomatedThread&) = delete;
  ~AutomatedThread() { automation_.release_thread(); }

 private:
  WordAutomation& automation_;
};

// The Word instance of one call and the document open in it. The destructor tells the
// instance to quit and then drops our references, so that nothing of Word outlives the thread's
// automation.
class WordSession {
 public:
  WordSession() = default;
  WordSession(const WordSession&) = delete;
  WordSession& operator=(const WordSession&) = delete;
  ~WordSession() {
    if (word_ != nullptr) {
      // The call's outcome is already decided; an instance that fails to quit must not replace
      // it, and it has nothing of ours left open that needs saving.
      try {
        word_->quit();
      } catch (...) {
      }
    }
    document_.reset();
    word_.reset();
  }

  void start(WordAutomation& automation, const std::string& work_folder, const RouteTexts& texts) {
    try {
      word_ = automation.start_instance(work_folder);
    } catch (const WorkFolderError& e) {
      throw std::runtime_error(std::string("Không nén được .doc vì không tạo được thư mục làm việc "
                                           "trong thư mục tạm: ") +
                               e.what() + ".");
    } catch (...) {
      // Whatever stopped the start, the user's remedy is the same: the program is missing.
      throw std::runtime_error(texts.cannot_start);
    }
    word_->set_visible(false);
    word_->set_display_alerts(WD_ALERTS_NONE);
  }

  void open(const std::string& absolute_path) { document_ = word_->open_document(absolute_path); }
  void save_as(const std::string& absolute_path, int file_format) {
    document_->save_as(absolute_path, file_format);
  }
  void close() {
    document_->close_without_saving();
    document_.reset();
  }

  // How many pages the program lays the document out on, when it can say.
  std::optional<int> page_count(const std::string& document, const std::string& pdf) {
    try {
      open(document);
      save_as(pdf, WD_FORMAT_PDF);
      close();
      return qpdf_page_count(pdf);
    } catch (const std::exception&) {
      // The count only decides a line of the log; the copy is already judged.
      document_.reset();
      return std::nullopt;
    }
  }

 private:
  std::unique_ptr<WordApplication> word_;
  std::unique_ptr<WordDocument> document_;
};

void say(const LogCallback& log, const char* line) {
  if (log) log(line);
}

// The bytes alone: std::filesystem's copy would also give the copy the file's access, which a
// confined worker may not change.
void copy_into_place(const std::string& from, const std::string& target) {
  PendingFile pending(target);
  copy_file_content(ReadSource(from), pending.temp_path());
  pending.commit();
}

}  // namespace

void compress_word(WordAutomation& automation, const RouteRequest& request) {
  const LogCallback& log = request.log;
  const RouteTexts& texts = texts_for(automation.program());
  if (!automation.available()) throw std::runtime_error(texts.unavailable);
  const std::string output = absolute_utf8(request.output);

  // Destruction runs in reverse: Word quits and is released, then the thread's automation,
  // then the folder is emptied and removed.
  const ConversionFolder folder;
  const AutomatedThread thread(automation);
  WordSession word;
  word.start(automation, folder.automation(), texts);
  const std::string input = folder.input_for_program(request.input);

  say(log, texts.to_docx);
  const WordDocFormat format = read_word_doc_header(input).format;
  if (format == WordDocFormat::kWord6Or95) say(log, LOG_WORD6);
  if (format == WordDocFormat::kWord1Or2) say(log, LOG_WORD2);
  word.open(input);
  word.save_as(folder.docx(), WD_FORMAT_DOCX);
  word.close();

  // The pictures are compressed on a thread of their own while the program lays the input out
  // on pages from this one, the automation's: one waits on this process, the other on the
  // program. Only the compression logs, and its failure is the file's.
  const ReadSource docx(folder.docx());
  std::future<void> compressed = std::async(std::launch::async, [&] {
    compress_office({docx, folder.docx_out(), request.settings, log, request.threads});
  });
  const std::optional<int> pages_before = word.page_count(input, folder.input_pdf());
  compressed.get();

  say(log, LOG_TO_DOC);
  word.open(folder.docx_out());
  word.save_as(folder.doc_out(), WD_FORMAT_DOC97);
  word.close();

  // The copy as the program reads it back, against the input as it read that: a round trip that
  // drops text, pictures or objects must not leave a copy that looks good.
  say(log, texts.check);
  word.open(folder.doc_out());
  word.save_as(folder.check(), WD_FORMAT_DOCX);
  word.close();
  const std::string lost =
      content_lost(read_word_content(folder.docx()), read_word_content(folder.check()));
  if (!lost.empty()) {
    throw std::runtime_error("Không nén được " + quoted_name(request.input.name()) +
                             " vì bản sao do " + texts.program +
                             " lưu lại bị mất nội dung: " + lost + ".");
  }
  // A round trip can reflow the text onto more or fewer pages, as LibreOffice's own does without
  // any compression; the user is told, since the copy is good but does not look the same.
  const std::optional<int> pages_after =
      pages_before ? word.page_count(folder.doc_out(), folder.copy_pdf()) : std::nullopt;
  if (pages_before && pages_after && *pages_before != *pages_after) {
    const std::string line = std::string(LOG_REFLOWED) + std::to_string(*pages_before) +
                             " trang, bản sao " + std::to_string(*pages_after) + " trang.";
    say(log, line.c_str());
  }
  copy_into_place(folder.doc_out(), output);
}

void compress_word(const RouteRequest& request) {
  compress_word(platform_word_automation(), request);
}

}  // namespace trelvo
