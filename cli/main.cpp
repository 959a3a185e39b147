// trelvo-cli: the compression of the window, from a terminal, a script or a server.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/run.h"

int main(int argc, char** argv) {
  try {
    return trelvo::cli::run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << trelvo::cli::PROGRAM_NAME << ": " << e.what() << '\n';
    return trelvo::cli::EXIT_SOME_FAILED;
  }
}
