// trelvo-cli: the compression of the window, from a terminal, a script or a server.
#include <exception>
#include <iostream>

#include "cli/arguments.h"
#include "cli/command_line.h"
#include "cli/run.h"

int main(int argc, char** argv) {
  try {
    return trelvo::cli::run(trelvo::cli::program_arguments(argc, argv));
  } catch (const std::exception& e) {
    std::cerr << trelvo::cli::PROGRAM_NAME << ": " << e.what() << '\n';
    return trelvo::cli::EXIT_SOME_FAILED;
  }
}
