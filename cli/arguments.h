// The words of the command line as UTF-8 text, whatever the platform's own encoding is.
#ifndef TRELVO_CLI_ARGUMENTS_H_
#define TRELVO_CLI_ARGUMENTS_H_

#include <string>
#include <vector>

namespace trelvo::cli {

// The words after the program's name. On Windows `argv` is in the ANSI code page, which cannot
// hold every file name, so the words are taken from the wide command line instead.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_ARGUMENTS_H_
