// Trelvo's entry: HEIF support for the image library first, DPI awareness before any window
// exists, then the window until the user closes it. Paths given on the command line join the
// list at once.
#include <exception>

#include "app/dpi_awareness.h"
#include "app/start_up.h"
#include "trelvo/engine/compress.h"

int main(int argc, char** argv) {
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
