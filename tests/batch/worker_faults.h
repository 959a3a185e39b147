// Faulty decoders on demand, for the fault-injecting worker. A compress request for a file whose
// name without its extension is one of these simulates a fault instead of compressing:
//   "trelvo-test-crash"           writes half a copy through the copy's descriptor, then crashes
//                                  with a segmentation fault;
//   "trelvo-test-exhaust-memory"  allocates and touches memory until it is refused;
//   "trelvo-test-exhaust-address-space"  reserves memory without touching it until the
//                                  address-space bound refuses it, then uses the null pointer;
//   "trelvo-test-killed-from-outside"  ends itself with SIGKILL, as the system's out-of-memory
//                                  killer would;
//   "trelvo-test-busy"            logs "   working" ten times a second and never finishes;
//   "trelvo-test-hang"            writes half a copy through the copy's descriptor, then says
//                                  nothing and never finishes;
//   "trelvo-test-hang-with-program"  the same, after starting a program ("sleep 30") that
//                                  inherits the worker's standard input;
//   "trelvo-test-copy-then-hang"  writes a whole copy through the copy's descriptor, then says
//                                  nothing and never tells its result;
//   "trelvo-test-escape"          as a decoder taken over by its file would, tries to reach the
//                                  input's folder, a file beside the input ("neighbour.txt"), and
//                                  $HOME by name, and logs "   escape {what}: refused" or
//                                  "   escape {what}: allowed" for each, then fails the file;
//   "trelvo-test-forge-temporary" answers with a frame that announces "victim" beside the input
//                                  as a temporary folder of its own, then hangs;
//   "trelvo-test-threads"         logs "   threads {request} {library}": the request's thread
//                                  count and the image library's concurrency as the worker set
//                                  it, then is compressed as any other file;
//   "trelvo-test-standard-error"  writes on its standard error "streams" and, for each of its
//                                  descriptors 0 to 2, "tty" or "no-tty"; "arguments" and its
//                                  command line, parted by spaces; "variable NAME" for
//                                  each variable of its environment; a line of 5000 'x'; and
//                                  3000 lines "flood N"; then is compressed as any other file.
#ifndef TRELVO_TESTS_BATCH_WORKER_FAULTS_H_
#define TRELVO_TESTS_BATCH_WORKER_FAULTS_H_

#include <string>

#include "protocol/worker_protocol.h"
#include "trelvo/engine/result.h"

namespace trelvo {

// Simulates the fault that the request's input names and does not return, or logs the file's
// thread count and the image library's as the thread probe; returns at once when the file names
// neither.
void run_fault_request(const CompressRequest& request, int library_threads, const LogCallback& log);

}  // namespace trelvo

#endif  // TRELVO_TESTS_BATCH_WORKER_FAULTS_H_
