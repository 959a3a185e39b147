// Program start-up: the toolkit's root window, the main window on it, and the event loop.
#ifndef TRELVO_APP_START_UP_H_
#define TRELVO_APP_START_UP_H_

#include <string>

namespace trelvo {

// Creates the root window and TrelvoApp on it and runs the event loop until the user closes the
// window.
void run_main_app();

// Tells the user that start-up failed with `reason`, in an error box. Returns the exit status.
int report_start_up_failure(const std::string& reason);

}  // namespace trelvo

#endif  // TRELVO_APP_START_UP_H_
