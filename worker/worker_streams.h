// The worker's standard streams as raw descriptors, the limit on its own memory, its priority and
// its tie to its parent: the parts of the worker that differ between POSIX systems and Windows.
#ifndef TRELVO_WORKER_WORKER_STREAMS_H_
#define TRELVO_WORKER_WORKER_STREAMS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trelvo {

// Whether a request comes with its files as descriptors (POSIX) or only with names (Windows,
// where handles are not passed yet).
#ifdef _WIN32
inline constexpr bool REQUESTS_CARRY_DESCRIPTORS = false;
#else
inline constexpr bool REQUESTS_CARRY_DESCRIPTORS = true;
#endif

// write() and read() on a descriptor; -1 with errno set on failure.
long raw_write(int fd, const char* data, std::size_t size);
long raw_read(int fd, char* data, std::size_t size);
// raw_read that on POSIX appends the descriptors that arrive with the bytes to `descriptors`
// (none arrive on Windows); platform/file_io.h's close_descriptor closes them.
long raw_receive(int fd, char* data, std::size_t size, std::vector<int>& descriptors);

// Makes standard input and output binary, moves standard output to a private descriptor that it
// returns, and points descriptor 1 at standard error, where the libraries' stray prints belong.
int take_standard_output();

// Caps the process's address space at `bytes` (0: no cap); true when the cap is in place. On
// Windows the parent's job object holds the limit, so this does nothing there.
bool limit_address_space(std::uint64_t bytes);

// Under the cap, memory refused to a library that does not check what malloc gave it ends in a
// crash (SIGSEGV, SIGBUS) or an abort (SIGABRT, or glib's SIGTRAP after a failed g_malloc) while
// the crashing thread's errno still says ENOMEM. Such a crash calls `refused_memory`, which must
// be async-signal-safe and not return; any other crash goes on as it would without this.
void report_crashes_after_refused_memory(void (*refused_memory)());

// Puts this worker below its parent's scheduling priority: with every core busy compressing, the
// window's thread still gets one the moment it wakes, and so does the rest of the desktop.
void lower_priority();

// Ends this worker together with the batch thread that started it, even when the parent program
// is killed before it can end its workers (Linux; elsewhere the job object or nothing does it).
void end_with_parent();

}  // namespace trelvo

#endif  // TRELVO_WORKER_WORKER_STREAMS_H_
