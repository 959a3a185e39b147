// Windows: the worker runs suspended into its job object, with two anonymous pipes as its
// standard input and output. Only those two handles are inherited (a handle list), so a worker
// never holds another worker's pipe open and each pipe ends when its own worker does.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/job_object_windows.h"
#include "platform/utf16.h"
#include "platform/worker_process.h"

namespace trelvo {
namespace {

// Call this straight after the failing call: the error code belongs to the thread, and a later
// Windows call may overwrite it.
[[noreturn]] void throw_last_error(const std::string& what) {
  throw std::runtime_error(what + " (Windows error " + std::to_string(GetLastError()) + ")");
}

// One argument as the C runtime's command-line parser reads it back.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  // An argument without blanks or quotes goes in as it is, since backslashes are literal unless a
  // quote follows them. An empty argument must take the quoted path, or the worker would not see
  // it at all.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  // Backslashes are only counted until the character after them is known. For a\"b the count is 1
  // when the quote arrives, so three backslashes and the quote are written, which the parser reads
  // back as one backslash and a literal quote.
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote is escaped.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// This process's environment with the overrides set, as a sorted block for CreateProcessW.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a run of null-terminated strings that ends with an empty one, hence the step of
    // one past each terminator.
    for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) {
      const std::wstring entry = e;
      bool replaced = false;
      for (const auto& [name, value] : overrides) {
        // The equals sign belongs to the prefix so that an override of TMP drops TMP=x but leaves
        // TMPDIR=x alone. Case is ignored because Windows treats variable names that way.
        const std::wstring prefix = wide_from_utf8(name) + L"=";
        replaced |= _wcsnicmp(entry.c_str(), prefix.c_str(), prefix.size()) == 0;
      }
      if (!replaced) entries.push_back(entry);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : overrides)
    entries.push_back(wide_from_utf8(name) + L"=" + wide_from_utf8(value));
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  });
  std::wstring out;
  for (const std::wstring& e : entries) {
    out += e;
    out += L'\0';
  }
  out += L'\0';
  return out;
}

// Owns one Windows handle. Both null and INVALID_HANDLE_VALUE count as nothing to close, because
// CreateFileW reports failure with the latter and other calls with null.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  // For calls that write a handle through a pointer. It does not close what is already held, so
  // use it only on an empty Handle.
  HANDLE* out() { return &h_; }
  void reset() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

class AttributeList {
 public:
  // The list stores the pointer to the handles and not a copy, so the caller's array must outlive
  // this object.
  explicit AttributeList(HANDLE* inherited, std::size_t count) {
    SIZE_T size = 0;
    // This call is meant to fail: with no list given it only reports how many bytes one attribute
    // needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      throw_last_error("Cannot start the worker");
    }
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   count * sizeof(HANDLE), nullptr, nullptr)) {
      // The destructor does not run for a constructor that throws, so the initialised list is
      // released here.
      DeleteProcThreadAttributeList(list_);
      throw_last_error("Cannot start the worker");
    }
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList() { DeleteProcThreadAttributeList(list_); }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::string storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

// Destruction order: the pipes close first, then the job (which ends the process if it still
// runs), then the process handle.
struct WorkerProcess::Impl {
  Handle process;
  std::unique_ptr<WorkerJob> job;
  Handle input;   // our end of the worker's standard input
  Handle output;  // our end of the worker's standard output
  // Guards `waited`, `exit`, the recording of `reader` and the closing of `input`. It is not held
  // during the blocking read, write or wait, so kill() can get through while another thread is
  // blocked in one of them.
  std::mutex mutex;
  Handle reader;  // the thread that reads `output`, so that wait() can end its read
  bool waited = false;
  ProcessExit exit;
};

// If a step throws, ~WorkerProcess does not run, but impl_ and the local handles still close
// whatever was opened so far.
WorkerProcess::WorkerProcess(const WorkerLaunch& launch) : impl_(std::make_unique<Impl>()) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle child_input;
  Handle child_output;
  // Both ends of each pipe start out inheritable, then ours are taken back. A child that held a
  // copy of our writing end would keep the worker's input from ending after close_input().
  if (!CreatePipe(child_input.out(), impl_->input.out(), &inheritable, 0) ||
      !CreatePipe(impl_->output.out(), child_output.out(), &inheritable, 0) ||
      !SetHandleInformation(impl_->input.get(), HANDLE_FLAG_INHERIT, 0) ||
      !SetHandleInformation(impl_->output.get(), HANDLE_FLAG_INHERIT, 0)) {
    throw_last_error("Cannot make the worker's pipes");
  }
  impl_->job = std::make_unique<WorkerJob>(launch.memory_limit);

  // The worker moves the libraries' stray prints to its standard error: here, nowhere.
  Handle child_errors(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inheritable, OPEN_EXISTING, 0, nullptr));
  if (child_errors.get() == INVALID_HANDLE_VALUE) throw_last_error("Cannot start the worker");

  // A handle in the list must itself be inheritable, and the three standard handles must all be
  // listed, or the worker would get values that name nothing in its own process.
  HANDLE inherited[] = {child_input.get(), child_output.get(), child_errors.get()};
  const AttributeList attributes(inherited, 3);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = child_input.get();
  startup.StartupInfo.hStdOutput = child_output.get();
  startup.StartupInfo.hStdError = child_errors.get();
  startup.lpAttributeList = attributes.get();

  // CreateProcessW may write into the command line, so it is built in a string that can be
  // modified.
  std::wstring command;
  append_quoted(command, wide_from_utf8(launch.program));
  for (const std::string& arg : launch.arguments) append_quoted(command, wide_from_utf8(arg));
  std::wstring environment = environment_block(launch.environment);
  const std::wstring program = wide_from_utf8(launch.program);

  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                          EXTENDED_STARTUPINFO_PRESENT,
                      environment.data(), nullptr, &startup.StartupInfo, &info)) {
    throw_last_error("Cannot start the worker program '" + launch.program + "'");
  }
  *impl_->process.out() = info.hProcess;
  const Handle thread(info.hThread);
  // Until it is assigned, the process is not in the job, so closing the job would not end it. It
  // is terminated here, or it would stay suspended for good.
  try {
    impl_->job->assign(info.hProcess);
  } catch (...) {
    TerminateProcess(info.hProcess, 1);
    throw;
  }
  // The child's ends close when this constructor returns. If we kept the writing end of its
  // output, read() would not see the end when the worker exits.
  ResumeThread(thread.get());
}

WorkerProcess::~WorkerProcess() {
  kill();
  wait();
}

// The descriptors are not used here. Large input goes out in pieces of at most 1 MiB, so the count
// fits a DWORD. False can mean that part of the bytes was already taken.
bool WorkerProcess::write(std::string_view bytes, const std::vector<int>&) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    if (!WriteFile(impl_->input.get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

std::size_t WorkerProcess::read(char* buffer, std::size_t size) {
  {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->waited) return 0;
    if (impl_->reader.get() == nullptr) {
      // GetCurrentThread() gives a pseudo handle that means whichever thread uses it, so it is
      // duplicated into a real one for wait(). Only the first caller is recorded, so reads should
      // all come from one thread.
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                      impl_->reader.out(), 0, FALSE, DUPLICATE_SAME_ACCESS);
    }
  }
  DWORD got = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
  if (!ReadFile(impl_->output.get(), buffer, chunk, &got, nullptr)) return 0;
  return got;
}

void WorkerProcess::close_input() {
  const std::lock_guard lock(impl_->mutex);
  impl_->input.reset();
}

void WorkerProcess::kill() {
  const std::lock_guard lock(impl_->mutex);
  if (!impl_->waited) TerminateProcess(impl_->process.get(), 1);
}

// May be called again: the first call to get the lock stores the exit, and later ones return the
// stored value. The destructor relies on this when the owner has already waited.
ProcessExit WorkerProcess::wait() {
  WaitForSingleObject(impl_->process.get(), INFINITE);
  const std::lock_guard lock(impl_->mutex);
  if (impl_->waited) return impl_->exit;
  DWORD code = 0;
  GetExitCodeProcess(impl_->process.get(), &code);
  impl_->waited = true;
  // An unhandled exception ends a process with its NTSTATUS code (0xC0000005 and the like).
  impl_->exit = {code >= 0xC0000000u, static_cast<int>(code)};
  // A read can stay blocked while some other process still holds the pipe's writing end. Once
  // cancelled, ReadFile fails and read() returns 0.
  if (impl_->reader.get() != nullptr) CancelSynchronousIo(impl_->reader.get());
  return impl_->exit;
}

bool WorkerProcess::has_ended() const {
  return WaitForSingleObject(impl_->process.get(), 0) == WAIT_OBJECT_0;
}

std::optional<std::uint64_t> WorkerProcess::resident_bytes() const {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!GetProcessMemoryInfo(impl_->process.get(), &counters, sizeof counters)) return std::nullopt;
  return static_cast<std::uint64_t>(counters.WorkingSetSize);
}

bool WorkerProcess::hit_memory_limit() const { return impl_->job->memory_limit_hit(); }

std::vector<std::string> WorkerProcess::take_error_lines() { return {}; }

std::string running_program_folder() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // When the path does not fit, the call returns the buffer's size, so that counts as a failure
  // too.
  if (n == 0 || n >= path.size()) throw_last_error("Cannot find the running program");
  path.resize(n);
  return utf8_from_wide(path.substr(0, path.find_last_of(L"\\/")));
}

int usable_cores() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  // The mask is zero when the process has threads in several processor groups; the hardware's
  // count is used then.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    int count = 0;
    // Each step clears the lowest set bit: 1011 becomes 1010, 1000, then 0, which counts three
    // cores.
    for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
    return count;
  }
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

std::optional<std::uint64_t> available_memory_bytes() {
  MEMORYSTATUSEX status{};
  // The call fails unless the structure's size is filled in first.
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return status.ullAvailPhys;
}

}  // namespace trelvo
