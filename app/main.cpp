// Trelvo's entry: HEIF support for the image library first, DPI awareness before any window
// exists, then the window until the user closes it. Paths given on the command line join the
// list at once.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/dpi_awareness.h"
#include "app/start_up.h"
#include "trelvo/engine/runtime.h"

int main(int argc, char** argv) {
  const trelvo::WindowCommandLine line =
      trelvo::read_window_command_line(std::vector<std::string>(argv + (argc > 0), argv + argc));
  switch (line.action) {
    case trelvo::WindowCommandLine::Action::kHelp:
      std::fputs(trelvo::window_help_text().c_str(), stdout);
      return EXIT_SUCCESS;
    case trelvo::WindowCommandLine::Action::kVersion:
      std::fputs(trelvo::window_version_text().c_str(), stdout);
      return EXIT_SUCCESS;
    case trelvo::WindowCommandLine::Action::kError:
      std::fprintf(stderr, "trelvo: %s\nTry 'trelvo --help'.\n", line.error.c_str());
      return 2;
    case trelvo::WindowCommandLine::Action::kRun:
      break;
  }
  try {
    trelvo::enable_heif_support();
  } catch (const std::exception& e) {
    return trelvo::report_start_up_failure(argc, argv, e.what());
  }
  trelvo::enable_windows_dpi_awareness();
  try {
    trelvo::run_main_app(argc, argv);
  } catch (const std::exception& e) {
    return trelvo::report_start_up_failure(argc, argv, e.what());
  }
  return 0;
}
