// What the sandbox tests read back from their probes, and the Landlock ABI of the kernel they run
// on.
#ifndef TRELVO_TESTS_PLATFORM_PROBE_REPORT_H_
#define TRELVO_TESTS_PLATFORM_PROBE_REPORT_H_

#include <map>
#include <string>

namespace trelvo::testing {

// The lines "NAME RESULT..." of a probe's output, by name; lines without a space are left out.
std::map<std::string, std::string> probe_results(const std::string& output);

// The newest Landlock ABI this kernel offers; 0 without Landlock.
int landlock_abi();

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_PLATFORM_PROBE_REPORT_H_
