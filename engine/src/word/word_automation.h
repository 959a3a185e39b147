// The few Word automation operations the .doc route needs, behind an interface of our own so the
// route is written once: COM automation of Word on Windows, LibreOffice's converter elsewhere,
// and an "unavailable" stand-in where neither is found.
//
// Every call is made from the thread that called initialize_thread(), and every failure throws
// std::runtime_error carrying Word's or the system's own text, or for LibreOffice a text worded
// as the route's messages are. Destroying a WordDocument or a WordApplication releases our
// reference to it and nothing more: it neither closes the document nor ends the instance.
#ifndef TRELVO_ENGINE_WORD_AUTOMATION_H_
#define TRELVO_ENGINE_WORD_AUTOMATION_H_

#include <memory>
#include <stdexcept>
#include <string>

namespace trelvo {

// Values of Word's FileFormat argument.
inline constexpr int WD_FORMAT_DOCX = 12;
inline constexpr int WD_FORMAT_DOC97 = 0;
inline constexpr int WD_FORMAT_PDF = 17;
// DisplayAlerts value under which Word shows no alert or message box.
inline constexpr int WD_ALERTS_NONE = 0;

// The program that does the conversions, named in what the route tells the user.
enum class WordProgram { kMicrosoftWord, kLibreOffice };

// A document opened in a Word instance.
class WordDocument {
 public:
  virtual ~WordDocument() = default;

  // SaveAs2: returns once the document is written at `absolute_path` in `file_format`.
  virtual void save_as(const std::string& absolute_path, int file_format) = 0;
  // Close with SaveChanges false.
  virtual void close_without_saving() = 0;
};

// A Word instance started by start_instance().
class WordApplication {
 public:
  virtual ~WordApplication() = default;

  virtual void set_visible(bool visible) = 0;
  virtual void set_display_alerts(int alerts) = 0;
  // Documents.Open, read-only and with ConfirmConversions false, so no conversion dialog shows.
  virtual std::unique_ptr<WordDocument> open_document(const std::string& absolute_path) = 0;
  // Ends the instance; Word closes whatever documents are still open in it.
  virtual void quit() = 0;
};

// start_instance could not make its files in the work folder (a full or read-only temporary
// folder): the program is there, so the user is told what stopped it instead. what() is the
// system's reason.
class WorkFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WordAutomation {
 public:
  virtual ~WordAutomation() = default;

  virtual WordProgram program() const { return WordProgram::kMicrosoftWord; }
  // Whether Word automation can be used at all in this build and on this system.
  virtual bool available() const = 0;
  // Prepares the calling thread for automation (a single-threaded apartment). Each successful
  // call is balanced by one release_thread() on the same thread.
  virtual void initialize_thread() = 0;
  virtual void release_thread() = 0;
  // A new instance that belongs to the caller alone; never one that is already running.
  // `work_folder` is a path in the caller's temporary folder, not yet in use, where the instance
  // may make a folder for files of its own; it removes that folder again when it quits. Throws
  // WorkFolderError when that folder or what it needs in it cannot be made.
  virtual std::unique_ptr<WordApplication> start_instance(const std::string& work_folder) = 0;
};

// This platform's automation: COM on Windows; elsewhere LibreOffice where its program is found,
// and otherwise an automation that is not available.
WordAutomation& platform_word_automation();

}  // namespace trelvo

#endif  // TRELVO_ENGINE_WORD_AUTOMATION_H_
