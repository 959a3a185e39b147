#include "tests/engine/word_fake.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "platform/file_io.h"

namespace trelvo::testing {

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
    case WordStep::kQuit:
      return "quit";
  }
  return "?";
}

std::string FakeWord::failure_message(WordStep step) {
  return "fake Word refused " + std::string(word_step_name(step));
}

FakeWord::FakeWord(std::string docx_source) : docx_source_(std::move(docx_source)) {}

void FakeWord::enter(WordStep step, std::string record) {
  calls_.push_back(std::move(record));
  if (on_call) on_call(calls_.back());
  if (step != WordStep::kNone && step == fail_at) throw std::runtime_error(failure_message(step));
}

class FakeWord::Document final : public WordDocument {
 public:
  Document(FakeWord& word, std::string path, bool is_input)
      : word_(word), path_(std::move(path)), is_input_(is_input) {
    ++word_.live_objects_;
  }
  ~Document() override { --word_.live_objects_; }

  void save_as(const std::string& absolute_path, int file_format) override {
    word_.enter(is_input_ ? WordStep::kSaveDocx : WordStep::kSaveDoc,
                "save_as " + absolute_path + " " + std::to_string(file_format));
    const std::string& from = file_format == WD_FORMAT_DOCX ? word_.docx_source_ : path_;
    std::filesystem::copy_file(fs_path(from), fs_path(absolute_path),
                               std::filesystem::copy_options::overwrite_existing);
  }

  void close_without_saving() override {
    word_.enter(is_input_ ? WordStep::kCloseInput : WordStep::kCloseCompressed, "close");
  }

 private:
  FakeWord& word_;
  std::string path_;
  bool is_input_;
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
    const bool is_input = word_.documents_opened_++ == 0;
    word_.enter(is_input ? WordStep::kOpenInput : WordStep::kOpenCompressed,
                "open " + absolute_path);
    if (!file_exists(absolute_path)) {
      throw std::runtime_error("fake Word cannot open '" + absolute_path + "'");
    }
    return std::make_unique<Document>(word_, absolute_path, is_input);
  }

  void quit() override { word_.enter(WordStep::kQuit, "quit"); }

 private:
  FakeWord& word_;
};

void FakeWord::initialize_thread() { enter(WordStep::kInitialize, "initialize_thread"); }

void FakeWord::release_thread() {
  live_objects_at_release_ = live_objects_;
  enter(WordStep::kNone, "release_thread");
}

std::unique_ptr<WordApplication> FakeWord::start_instance(const std::string& /*work_folder*/) {
  enter(WordStep::kStart, "start_instance");
  return std::make_unique<Application>(*this);
}

}  // namespace trelvo::testing
