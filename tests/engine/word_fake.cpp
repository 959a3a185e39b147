/*
 * Plays the Word side of a conversion: calls made through the application and document objects end
 * in FakeWord::enter, which records them, shows them to the test's hook and throws when the chosen
 * step comes. Documents get their role purely from the order in which they are opened, and the
 * role decides which step a save or close counts as and which bytes a save writes. Application and
 * Document keep a reference to the FakeWord, so it must outlive them. They share its open counter
 * and its count of live objects, and the open counter is not set back, so one FakeWord serves one
 * conversion.
 */
#include "tests/engine/word_fake.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "platform/file_io.h"

namespace trelvo::testing {

// The switch has no default, so a compiler can warn when an enumerator is added without a name;
// the last return serves values outside the enumeration. The views point at literals and stay
// valid.
std::string_view word_step_name(WordStep step) {
  switch (step) {
    case WordStep::kNone:
      return "none";
    case WordStep::kInitialize:
      return "initialize";
    case WordStep::kStart:
      return "start";
    case WordStep::kVisible:
      return "visible";
    case WordStep::kDisplayAlerts:
      return "display_alerts";
    case WordStep::kOpenInput:
      return "open_input";
    case WordStep::kSaveDocx:
      return "save_docx";
    case WordStep::kCloseInput:
      return "close_input";
    case WordStep::kOpenCompressed:
      return "open_compressed";
    case WordStep::kSaveDoc:
      return "save_doc";
    case WordStep::kCloseCompressed:
      return "close_compressed";
    case WordStep::kOpenCopy:
      return "open_copy";
    case WordStep::kSaveCheck:
      return "save_check";
    case WordStep::kCloseCopy:
      return "close_copy";
    case WordStep::kSavePdf:
      return "save_pdf";
    case WordStep::kQuit:
      return "quit";
  }
  return "?";
}

std::string FakeWord::failure_message(WordStep step) {
  return "fake Word refused " + std::string(word_step_name(step));
}

FakeWord::FakeWord(std::string docx_source) : docx_source_(std::move(docx_source)) {}

// The record is stored before the hook runs and before the throw, so a refused call still shows up
// in calls(): with fail_at set to kQuit, "quit" is the last record and then the exception leaves.
void FakeWord::enter(WordStep step, std::string record) {
  calls_.push_back(std::move(record));
  if (on_call) on_call(calls_.back());
  // kNone is both the default of fail_at and the step of calls that cannot be made to fail, such
  // as release_thread. Without the first test a working Word would throw on those.
  if (step != WordStep::kNone && step == fail_at) throw std::runtime_error(failure_message(step));
}

namespace {

// A PDF of `pages` empty pages, without a cross-reference table, which readers rebuild.
std::string pdf_of_pages(int pages) {
  // Objects 1 and 2 are the catalog and the page tree, so pages are numbered from 3. Two pages
  // give the kids "3 0 R 4 0 R " and a count of 2.
  std::string kids;
  std::string objects;
  for (int i = 0; i < pages; ++i) {
    const std::string id = std::to_string(3 + i);
    kids += id + " 0 R ";
    objects += id + " 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>> endobj\n";
  }
  return "%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n2 0 obj <</Type/Pages/Kids[" +
         kids + "]/Count " + std::to_string(pages) + ">> endobj\n" + objects +
         "trailer <</Root 1 0 R>>\n%%EOF\n";
}

}  // namespace

// The role of the n-th document opened, in the route's order.
enum class FakeWord::Role { kInput, kCompressed, kCopy, kInputPages, kCopyPages };

// An open document of the fake, with its path and role fixed at opening. Constructor and
// destructor move live_objects_ up and down, which shows a test whether the caller let go of it.
class FakeWord::Document final : public WordDocument {
 public:
  Document(FakeWord& word, std::string path, Role role)
      : word_(word), path_(std::move(path)), role_(role) {
    ++word_.live_objects_;
  }
  ~Document() override { --word_.live_objects_; }

  void save_as(const std::string& absolute_path, int file_format) override {
    // The PDF format is tested first because it counts as kSavePdf whatever the role. Other
    // formats go by role, and a compressed document falls through to kSaveDoc.
    const WordStep step = file_format == WD_FORMAT_PDF ? WordStep::kSavePdf
                          : role_ == Role::kInput      ? WordStep::kSaveDocx
                          : role_ == Role::kCopy       ? WordStep::kSaveCheck
                                                       : WordStep::kSaveDoc;
    // Entering comes before any writing, so a save that is refused leaves no file behind.
    word_.enter(step, "save_as " + absolute_path + " " + std::to_string(file_format));
    // Only the two documents opened for page counting have a count. Other roles get 0 and fall
    // through to the file copy, even when saved as PDF.
    const int pages = role_ == Role::kInputPages  ? word_.input_pages
                      : role_ == Role::kCopyPages ? word_.copy_pages
                                                  : 0;
    if (file_format == WD_FORMAT_PDF && pages > 0) {
      write_file(absolute_path, pdf_of_pages(pages));
      return;
    }
    std::string from = path_;
    if (file_format == WD_FORMAT_DOCX) {
      from = role_ == Role::kCopy && !word_.copy_as_docx.empty() ? word_.copy_as_docx
                                                                 : word_.docx_source_;
    }
    // Without overwrite_existing, copy_file fails when the target is already there.
    std::filesystem::copy_file(fs_path(from), fs_path(absolute_path),
                               std::filesystem::copy_options::overwrite_existing);
  }
  void close_without_saving() override {
    // The documents opened for page counting close as kNone: the call is recorded, but fail_at
    // cannot pick it.
    const WordStep step = role_ == Role::kInput        ? WordStep::kCloseInput
                          : role_ == Role::kCompressed ? WordStep::kCloseCompressed
                          : role_ == Role::kCopy       ? WordStep::kCloseCopy
                                                       : WordStep::kNone;
    word_.enter(step, "close");
  }

 private:
  FakeWord& word_;
  std::string path_;
  Role role_;
};

class FakeWord::Application final : public WordApplication {
 public:
  explicit Application(FakeWord& word) : word_(word) { ++word_.live_objects_; }
  ~Application() override { --word_.live_objects_; }

  void set_visible(bool visible) override {
    word_.enter(WordStep::kVisible, std::string("visible ") + (visible ? "1" : "0"));
  }

  void set_display_alerts(int alerts) override {
    word_.enter(WordStep::kDisplayAlerts, "display_alerts " + std::to_string(alerts));
  }

  std::unique_ptr<WordDocument> open_document(const std::string& absolute_path) override {
    // Counted before the call can fail, and kept in FakeWord, so a refused open uses up its place
    // in the order. The first open sees 0 and becomes the input, the fifth sees 4 and becomes the
    // copy opened for its pages.
    const int opened = word_.documents_opened_++;
    const Role role = opened == 0   ? Role::kInput
                      : opened == 1 ? Role::kInputPages
                      : opened == 2 ? Role::kCompressed
                      : opened == 3 ? Role::kCopy
                                    : Role::kCopyPages;
    const WordStep step = role == Role::kInput        ? WordStep::kOpenInput
                          : role == Role::kCompressed ? WordStep::kOpenCompressed
                          : role == Role::kCopy       ? WordStep::kOpenCopy
                                                      : WordStep::kNone;
    // Recorded before the file is looked for, so a missing path is in calls() too, and a step set
    // to fail throws its own message first.
    word_.enter(step, "open " + absolute_path);
    if (!file_exists(absolute_path)) {
      throw std::runtime_error("fake Word cannot open '" + absolute_path + "'");
    }
    return std::make_unique<Document>(word_, absolute_path, role);
  }

  void quit() override { word_.enter(WordStep::kQuit, "quit"); }

 private:
  FakeWord& word_;
};

void FakeWord::initialize_thread() { enter(WordStep::kInitialize, "initialize_thread"); }

void FakeWord::release_thread() {
  // Taken before enter, so the hook already sees the new value when it is shown "release_thread".
  live_objects_at_release_ = live_objects_;
  enter(WordStep::kNone, "release_thread");
}

std::unique_ptr<WordApplication> FakeWord::start_instance(const std::string& /*work_folder*/) {
  // A refused start throws here, before an Application exists, so live_objects_ is unchanged.
  enter(WordStep::kStart, "start_instance");
  return std::make_unique<Application>(*this);
}

}  // namespace trelvo::testing
