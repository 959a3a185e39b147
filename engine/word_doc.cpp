#include "engine/word_doc.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "engine/file_io.h"
#include "engine/leftovers.h"
#include "engine/office_media.h"
#include "engine/word_automation.h"
#include "engine/word_doc_route.h"

namespace trelvo {
namespace {

constexpr char MSG_NO_AUTOMATION[] = "Máy này thiếu thư viện Windows để xử lý .doc.";
constexpr char MSG_NO_WORD[] =
    "Không nén được .doc vì máy chưa cài Microsoft Word.\n"
    "Cách khác: mở file bằng Word > Save As > chọn Word Document (.docx) rồi nén file .docx.";
constexpr char LOG_TO_DOCX[] = "   .doc: đang chuyển sang .docx bằng Word...";
constexpr char LOG_TO_DOC[] = "   .doc: đang lưu kết quả trở lại định dạng .doc...";

std::string absolute_utf8(const std::string& path) {
  return utf8_of(std::filesystem::absolute(fs_path(path)));
}

void remove_ignoring_errors(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// A new, uniquely named folder in the system's temporary directory holding the two
// intermediate packages. The destructor removes those two files and then the folder if it is
// empty; clean-up failures leave things in place without hiding the call's own outcome.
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
        automation_ = utf8_of(folder_ / "automation");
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
    remove_ignoring_errors(folder_);
    std::error_code ec;
    if (!std::filesystem::exists(folder_, ec) && !ec)
      notify_temporary_path(utf8_of(folder_), false);
  }

  const std::string& docx() const { return docx_; }
  const std::string& docx_out() const { return docx_out_; }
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
  std::string automation_;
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

  void start(WordAutomation& automation, const std::string& work_folder) {
    try {
      word_ = automation.start_instance(work_folder);
    } catch (...) {
      // Whatever stopped the start, the user's remedy is the same: Word is missing.
      throw std::runtime_error(MSG_NO_WORD);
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

 private:
  std::unique_ptr<WordApplication> word_;
  std::unique_ptr<WordDocument> document_;
};

void say(const LogCallback& log, const char* line) {
  if (log) log(line);
}

}  // namespace

void _compress_doc_via_word(WordAutomation& automation, const std::string& input_file,
                            const std::string& output_file, int quality, int max_size,
                            const LogCallback& log, int threads) {
  if (!automation.available()) throw std::runtime_error(MSG_NO_AUTOMATION);
  const std::string input = absolute_utf8(input_file);
  const std::string output = absolute_utf8(output_file);

  // Destruction runs in reverse: Word quits and is released, then the thread's automation,
  // then the folder is emptied and removed.
  const ConversionFolder folder;
  const AutomatedThread thread(automation);
  WordSession word;
  word.start(automation, folder.automation());

  say(log, LOG_TO_DOCX);
  word.open(input);
  word.save_as(folder.docx(), WD_FORMAT_DOCX);
  word.close();

  _compress_office_media(folder.docx(), folder.docx_out(), "word/media/", quality, max_size, log,
                         threads);

  say(log, LOG_TO_DOC);
  word.open(folder.docx_out());
  word.save_as(output, WD_FORMAT_DOC97);
  word.close();
}

void _compress_doc_via_word(const std::string& input_file, const std::string& output_file,
                            int quality, int max_size, const LogCallback& log, int threads) {
  _compress_doc_via_word(platform_word_automation(), input_file, output_file, quality, max_size,
                         log, threads);
}

}  // namespace trelvo
