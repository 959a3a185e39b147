// Word automation over COM: late-bound IDispatch calls on a Word.Application instance that is
// created afresh for each caller.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_io.h"
#include "platform/utf16.h"
#include "word/word_automation.h"

namespace trelvo {
namespace {

// Text of the system's or of Word's, for a message about a failure: what follows a fault in it is
// left out rather than the failure being replaced by one about the text.
std::string message_text(std::wstring_view text) {
  try {
    // The strict conversion comes first. When it throws, position() marks where the fault lies in
    // the wide text, so the second conversion covers only what comes before it.
    return utf8_from_wide(text);
  } catch (const InvalidTextError& e) {
    return utf8_from_wide(text.substr(0, e.position()));
  }
}

// System messages usually end in a line break. "Access denied.\r\n" becomes "Access denied.", so
// that system_text can put the code after it on the same line.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// The system's description of `hr`, with the code itself for the cases it does not know.
std::string system_text(HRESULT hr) {
  wchar_t buffer[512];
  // No insert arguments are passed, so placeholders such as %1 must stay as they are. On failure
  // the length is 0, the view below is empty whatever the buffer holds, and the text falls back to
  // "error 0x...".
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(hr), 0, buffer,
                                      static_cast<DWORD>(std::size(buffer)), nullptr);
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  const std::string text = trimmed(message_text(std::wstring_view(buffer, length)));
  return text.empty() ? std::string("error ") + code : text + " (" + code + ")";
}

std::wstring wide_path(const std::string& utf8_path) { return fs_path(utf8_path).wstring(); }

// One reference to an automation object.
class DispatchRef {
 public:
  DispatchRef() = default;
  // Adopts the reference without AddRef: the caller hands over its own and must not release it
  // afterwards.
  explicit DispatchRef(IDispatch* adopted) : object_(adopted) {}
  DispatchRef(DispatchRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  DispatchRef& operator=(DispatchRef&& other) noexcept {
    // Swapping leaves the old reference with `other`, whose destructor releases it, and makes a
    // self-move harmless.
    std::swap(object_, other.object_);
    return *this;
  }
  DispatchRef(const DispatchRef&) = delete;
  DispatchRef& operator=(const DispatchRef&) = delete;
  ~DispatchRef() {
    if (object_ != nullptr) object_->Release();
  }

  IDispatch* get() const { return object_; }

 private:
  IDispatch* object_ = nullptr;
};

// Owns what a call returns. The VARIANT is initialised before Invoke can see it and cleared on
// every way out, a throw included, so a returned string or object is not leaked.
class Variant {
 public:
  Variant() { VariantInit(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&value_); }

  VARIANT* get() { return &value_; }

  // Takes over the object reference the variant holds; empty when it holds none.
  DispatchRef take_object() {
    // A value of another type stays in the variant, for the destructor to clear.
    if (value_.vt != VT_DISPATCH || value_.pdispVal == nullptr) return DispatchRef();
    DispatchRef object(value_.pdispVal);
    // Ownership has moved to `object`. Left as VT_DISPATCH, the variant would release the same
    // reference a second time when it is cleared.
    value_.vt = VT_EMPTY;
    value_.pdispVal = nullptr;
    return object;
  }

 private:
  VARIANT value_;
};

// Named arguments of one call; rgvarg[i] of the call pairs with names()[i].
class Arguments {
 public:
  Arguments() = default;
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;
  ~Arguments() {
    for (VARIANT& value : values_) VariantClear(&value);
  }

  // Text must be passed as a std::wstring: a bare L"..." literal would select this overload, since
  // the language prefers pointer to bool over constructing a string.
  Arguments& add(std::wstring name, bool value) {
    VARIANT& slot = next(std::move(name));
    slot.vt = VT_BOOL;
    slot.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return *this;
  }
  Arguments& add(std::wstring name, int value) {
    VARIANT& slot = next(std::move(name));
    slot.vt = VT_I4;
    slot.lVal = value;
    return *this;
  }
  Arguments& add(std::wstring name, const std::wstring& value) {
    // The text is allocated before a slot is added, so running out of memory here leaves the
    // argument list as it was.
    BSTR text = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    if (text == nullptr) throw std::bad_alloc();
    VARIANT& slot = next(std::move(name));
    slot.vt = VT_BSTR;
    slot.bstrVal = text;
    return *this;
  }

  const std::vector<std::wstring>& names() const { return names_; }
  VARIANT* values() { return values_.data(); }
  UINT count() const { return static_cast<UINT>(values_.size()); }

 private:
  // Both vectors get their room first, so neither append can fail after the other and names and
  // values stay paired. The returned reference, and any pointer from values(), holds only until
  // the next add().
  VARIANT& next(std::wstring name) {
    names_.reserve(names_.size() + 1);
    values_.reserve(values_.size() + 1);
    names_.push_back(std::move(name));
    VARIANT& slot = values_.emplace_back();
    VariantInit(&slot);
    return slot;
  }

  std::vector<std::wstring> names_;
  std::vector<VARIANT> values_;
};

// The error report of a failed Invoke, whose strings are ours to free.
class ExceptionInfo {
 public:
  ExceptionInfo() = default;
  ExceptionInfo(const ExceptionInfo&) = delete;
  ExceptionInfo& operator=(const ExceptionInfo&) = delete;
  ~ExceptionInfo() {
    // SysFreeString accepts null, so strings that were not filled in need no check.
    SysFreeString(info_.bstrSource);
    SysFreeString(info_.bstrDescription);
    SysFreeString(info_.bstrHelpFile);
  }

  EXCEPINFO* get() { return &info_; }

  // Word's own description of the failure, when it gave one.
  std::string description() {
    // A server may postpone filling in the report and leave this callback instead; it has to run
    // before the description is read.
    if (info_.pfnDeferredFillIn != nullptr) info_.pfnDeferredFillIn(&info_);
    if (info_.bstrDescription == nullptr) return {};
    return trimmed(message_text(
        std::wstring_view(info_.bstrDescription, SysStringLen(info_.bstrDescription))));
  }

 private:
  // Zeroed, so that the destructor and description() find nulls when Invoke reports nothing.
  EXCEPINFO info_{};
};

// Only DISP_E_EXCEPTION comes with a filled-in report, and its description is then the whole
// message. Otherwise the message is built from the member and the code, as in "Word SaveAs2
// failed: ... (0x80020006)". `info` is null when the name lookup failed, before any Invoke.
[[noreturn]] void throw_call_failed(const std::wstring& member, HRESULT hr, ExceptionInfo* info) {
  if (hr == DISP_E_EXCEPTION && info != nullptr) {
    const std::string description = info->description();
    if (!description.empty()) throw std::runtime_error(description);
  }
  throw std::runtime_error("Word " + utf8_from_wide(member) + " failed: " + system_text(hr));
}

// Takes `member` by value because GetIDsOfNames wants a pointer to non-const characters.
DISPID member_id(IDispatch* target, std::wstring member) {
  LPOLESTR name = member.data();
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = target->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) throw_call_failed(member, hr, nullptr);
  return id;
}

// Calls method `member` of `target` with named arguments; `result` may be null.
void call(IDispatch* target, const std::wstring& member, Arguments& arguments, Variant* result) {
  // One lookup resolves the method and its parameter names together, which requires the method to
  // come first. The pointers are taken only once the storage is complete, as growing it could move
  // the characters they point to.
  std::vector<std::wstring> names_storage;
  names_storage.reserve(arguments.count() + 1);
  names_storage.push_back(member);
  for (const std::wstring& name : arguments.names()) names_storage.push_back(name);
  std::vector<LPOLESTR> names;
  names.reserve(names_storage.size());
  for (std::wstring& name : names_storage) names.push_back(name.data());
  std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
  HRESULT hr = target->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()),
                                     LOCALE_USER_DEFAULT, ids.data());
  if (FAILED(hr)) throw_call_failed(member, hr, nullptr);

  DISPPARAMS params{};
  params.rgvarg = arguments.values();
  params.cArgs = arguments.count();
  // ids[0] is the method, so the argument ids start one later. For Open, ids[1] to ids[3] pair
  // with rgvarg[0] to rgvarg[2]: FileName, ConfirmConversions and ReadOnly. Since all arguments
  // are named, they need not be in the reverse order that positional ones are.
  params.rgdispidNamedArgs = arguments.count() > 0 ? ids.data() + 1 : nullptr;
  params.cNamedArgs = arguments.count();
  ExceptionInfo info;
  UINT bad_argument = 0;
  hr = target->Invoke(ids[0], IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                      result != nullptr ? result->get() : nullptr, info.get(), &bad_argument);
  if (FAILED(hr)) throw_call_failed(member, hr, &info);
}

// Reads a property that takes no arguments and whose value must be an object; the caller receives
// the reference.
DispatchRef get_object(IDispatch* target, const std::wstring& member) {
  const DISPID id = member_id(target, member);
  DISPPARAMS params{};
  ExceptionInfo info;
  Variant result;
  UINT bad_argument = 0;
  const HRESULT hr = target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                    &params, result.get(), info.get(), &bad_argument);
  if (FAILED(hr)) throw_call_failed(member, hr, &info);
  DispatchRef object = result.take_object();
  // Invoke can succeed and still give back nothing, or a value that is not an object.
  if (object.get() == nullptr) {
    throw std::runtime_error("Word " + utf8_from_wide(member) + " returned no object");
  }
  return object;
}

// `value` holds the one new value; its name is not looked up.
void put_property(IDispatch* target, const std::wstring& member, Arguments& value) {
  const DISPID id = member_id(target, member);
  // Automation requires the new value of a property to be passed as a named argument with this
  // reserved id. That is why cNamedArgs is fixed at 1 and `value` must hold exactly one entry.
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  params.rgvarg = value.values();
  params.cArgs = value.count();
  params.rgdispidNamedArgs = &put_id;
  params.cNamedArgs = 1;
  ExceptionInfo info;
  UINT bad_argument = 0;
  const HRESULT hr = target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                                    &params, nullptr, info.get(), &bad_argument);
  if (FAILED(hr)) throw_call_failed(member, hr, &info);
}

class ComDocument final : public WordDocument {
 public:
  explicit ComDocument(DispatchRef document) : document_(std::move(document)) {}

  void save_as(const std::string& absolute_path, int file_format) override {
    Arguments arguments;
    arguments.add(L"FileName", wide_path(absolute_path)).add(L"FileFormat", file_format);
    call(document_.get(), L"SaveAs2", arguments, nullptr);
  }

  void close_without_saving() override {
    Arguments arguments;
    arguments.add(L"SaveChanges", false);
    call(document_.get(), L"Close", arguments, nullptr);
  }

 private:
  DispatchRef document_;
};

// Each operation becomes one call by name on the application object. The reference is kept after
// quit() and released only on destruction.
class ComWord final : public WordApplication {
 public:
  explicit ComWord(DispatchRef application) : application_(std::move(application)) {}

  void set_visible(bool visible) override {
    Arguments value;
    value.add(L"", visible);
    put_property(application_.get(), L"Visible", value);
  }

  void set_display_alerts(int alerts) override {
    Arguments value;
    value.add(L"", alerts);
    put_property(application_.get(), L"DisplayAlerts", value);
  }

  std::unique_ptr<WordDocument> open_document(const std::string& absolute_path) override {
    // The Documents collection is fetched anew for each open and released on return; the document
    // holds a reference of its own.
    const DispatchRef documents = get_object(application_.get(), L"Documents");
    Arguments arguments;
    arguments.add(L"FileName", wide_path(absolute_path))
        .add(L"ConfirmConversions", false)
        .add(L"ReadOnly", true);
    Variant result;
    call(documents.get(), L"Open", arguments, &result);
    DispatchRef document = result.take_object();
    if (document.get() == nullptr) {
      throw std::runtime_error("Word Documents.Open returned no document for '" + absolute_path +
                               "'");
    }
    return std::make_unique<ComDocument>(std::move(document));
  }

  void quit() override {
    Arguments none;
    call(application_.get(), L"Quit", none, nullptr);
  }

 private:
  DispatchRef application_;
};

class ComWordAutomation final : public WordAutomation {
 public:
  // Says only that COM exists on this platform. Whether Word is installed shows in start_instance,
  // which throws when it is not.
  bool available() const override { return true; }

  void initialize_thread() override {
    // A thread already set up as multithreaded makes this fail with RPC_E_CHANGED_MODE. After the
    // throw no release_thread() is owed.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE (already initialised as an apartment) still counts and is balanced on release.
    if (FAILED(hr)) {
      throw std::runtime_error("Cannot initialise COM for this thread: " + system_text(hr));
    }
  }

  // References to Word's objects have to be released before this. compress_doc_via_word ensures it
  // by declaring its WordSession after its AutomatedThread.
  void release_thread() override { CoUninitialize(); }

  // The work folder is not used here, so this implementation does not throw WorkFolderError.
  std::unique_ptr<WordApplication> start_instance(const std::string& /*work_folder*/) override {
    CLSID class_id;
    HRESULT hr = CLSIDFromProgID(L"Word.Application", &class_id);
    if (FAILED(hr))
      throw std::runtime_error("Word.Application is not registered: " + system_text(hr));
    // Creating the object, never looking up a running one, gives a fresh instance of our own.
    IDispatch* application = nullptr;
    // Word runs as a separate process, hence the local server context.
    hr = CoCreateInstance(class_id, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(&application));
    if (FAILED(hr)) throw std::runtime_error("Word could not be started: " + system_text(hr));
    // DispatchRef adopts the new reference before make_unique allocates, so it is released even if
    // that allocation fails.
    return std::make_unique<ComWord>(DispatchRef(application));
  }
};

}  // namespace

// Built on the first call and shared by all callers; it has no fields, so nothing carries over
// from one use to the next.
WordAutomation& platform_word_automation() {
  static ComWordAutomation automation;
  return automation;
}

}  // namespace trelvo
