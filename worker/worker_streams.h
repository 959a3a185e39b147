// The worker's standard streams as raw descriptors, the limit on its own memory, its priority and
// its tie to its parent: the parts of the worker that differ between POSIX systems and Windows.
#ifndef TRELVO_WORKER_WORKER_STREAMS_H_
#define TRELVO_WORKER_WORKER_STREAMS_H_

#include <cstddef>
#include <cstdint>

namespace trelvo {

// write() and read() on a descriptor; -1 with errno set on failure.
long raw_write(int fd, const char* data, std::size_t size);
long raw_read(int fd, char* data, std::size_t size);

// Makes standard input and output binary, moves standard output to a private descriptor that it
// returns, and points descriptor 1 at standard error, where the libraries' stray prints belong.
int take_standard_output();

// Caps the process's address space at `bytes` (0: no cap). On Windows the parent's job object
// holds the limit, so this does nothing there.
void limit_address_space(std::uint64_t bytes);

// Puts this worker below its parent's scheduling priority: with every core busy compressing, the
// window's thread still gets one the moment it wakes, and so does the rest of the desktop.
void lower_priority();

// Ends this worker together with the batch thread that started it, even when the parent program
// is killed before it can end its workers (Linux; elsewhere the job object or nothing does it).
void end_with_parent();

}  // namespace trelvo

#endif  // TRELVO_WORKER_WORKER_STREAMS_H_
