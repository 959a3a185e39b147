// The texts of --help and --version.
#ifndef TRELVO_CLI_HELP_TEXT_H_
#define TRELVO_CLI_HELP_TEXT_H_

#include <string>

namespace trelvo::cli {

std::string help_text();
std::string version_text();

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_HELP_TEXT_H_
