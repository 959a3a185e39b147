/*
 * Splits a probe's printed lines into a map and asks the kernel for its Landlock version.
 */
#include "tests/platform/probe_report.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <linux/landlock.h>

#include <sstream>

namespace trelvo::testing {

std::map<std::string, std::string> probe_results(const std::string& output) {
  std::map<std::string, std::string> seen;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    // Only the first space splits, so a result may contain more; a repeated name keeps its last
    // result.
    if (space != std::string::npos) seen[line.substr(0, space)] = line.substr(space + 1);
  }
  return seen;
}

int landlock_abi() {
  // With this flag the call returns a version number, not a descriptor to close.
  const long abi =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

}  // namespace trelvo::testing
