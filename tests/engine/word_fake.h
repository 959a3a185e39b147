// A stand-in for Word automation that plays a working Word, a Word that cannot start, and a
// Word that fails at any one step, and records every call it receives.
//
// Its "conversion" copies files: saving the input as .docx writes the package given to the
// constructor, saving the copy as .docx writes `copy_as_docx` (the same package unless a test
// sets another), saving as PDF writes a file of the page count the test sets, and saving in any
// other format copies the open document's own file. So the package route runs for real between
// the conversions, and the final output is the package it produced.
#ifndef TRELVO_TESTS_ENGINE_WORD_FAKE_H_
#define TRELVO_TESTS_ENGINE_WORD_FAKE_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "word/word_automation.h"

namespace trelvo::testing {

// The calls of one conversion, in the order the route makes them; the saves of both page counts
// are kSavePdf.
enum class WordStep {
  kNone,
  kInitialize,
  kStart,
  kVisible,
  kDisplayAlerts,
  kOpenInput,
  kSaveDocx,
  kCloseInput,
  kOpenCompressed,
  kSaveDoc,
  kCloseCompressed,
  kOpenCopy,
  kSaveCheck,
  kCloseCopy,
  kSavePdf,
  kQuit,
};

std::string_view word_step_name(WordStep step);

class FakeWord final : public WordAutomation {
 public:
  explicit FakeWord(std::string docx_source = {});

  // Whether the automation says it is available.
  bool is_available = true;
  // The step that throws failure_message(fail_at); kNone for a working Word.
  WordStep fail_at = WordStep::kNone;
  // What saving the copy as .docx writes, when not the constructor's package: Word's reading of a
  // copy that lost content.
  std::string copy_as_docx;
  // The pages of the PDF that saving the input, and then the copy, as PDF writes; 0 writes the
  // open document's own bytes, which are no PDF.
  int input_pages = 0;
  int copy_pages = 0;
  // Sees each call's record before the call acts, to look at the file system at that moment.
  std::function<void(const std::string& call)> on_call;

  static std::string failure_message(WordStep step);

  // Every call received, one record each: "initialize_thread", "release_thread",
  // "start_instance", "visible <0|1>", "display_alerts <n>", "open <path>",
  // "save_as <path> <format>", "close", "quit".
  const std::vector<std::string>& calls() const { return calls_; }
  // Word objects the caller still holds; and how many it held at the last release_thread.
  int live_objects() const { return live_objects_; }
  int live_objects_at_release() const { return live_objects_at_release_; }

  bool available() const override { return is_available; }
  void initialize_thread() override;
  void release_thread() override;
  std::unique_ptr<WordApplication> start_instance(const std::string& work_folder) override;

 private:
  enum class Role;
  class Application;
  class Document;

  // Records the call, shows it to on_call, and throws when `step` is the failing one.
  void enter(WordStep step, std::string record);

  std::string docx_source_;
  std::vector<std::string> calls_;
  int live_objects_ = 0;
  int live_objects_at_release_ = -1;
  int documents_opened_ = 0;
};

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_ENGINE_WORD_FAKE_H_
