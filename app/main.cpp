// Trelvo's entry: HEIF support for the image library first, DPI awareness before any window
// exists, then the window until the user closes it.
#include <exception>

#include "app/dpi_awareness.h"
#include "app/start_up.h"
#include "engine/compress.h"

int main() {
  try {
    trelvo::enable_heif_support();
  } catch (const std::exception& e) {
    return trelvo::report_start_up_failure(e.what());
  }
  trelvo::_enable_windows_dpi_awareness();
  try {
    trelvo::run_main_app();
  } catch (const std::exception& e) {
    return trelvo::report_start_up_failure(e.what());
  }
  return 0;
}
