// Where the trelvo-worker program is, and the environment that gives it its temporary folder:
// what every owner of a worker starts it with.
#ifndef TRELVO_BATCH_WORKER_PROGRAM_H_
#define TRELVO_BATCH_WORKER_PROGRAM_H_

#include <string>

namespace trelvo {

// trelvo-worker beside the running program, as in a build folder or on Windows, or else where an
// installed package keeps its helper programs, the library folder beside the programs' own.
std::string default_worker_program();

// Where the worker and what it starts put their temporary files.
#ifdef _WIN32
inline constexpr const char* TEMPORARY_VARIABLES[] = {"TMP", "TEMP"};
#else
inline constexpr const char* TEMPORARY_VARIABLES[] = {"TMPDIR"};
#endif

}  // namespace trelvo

#endif  // TRELVO_BATCH_WORKER_PROGRAM_H_
