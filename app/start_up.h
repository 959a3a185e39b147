// Program start-up: the toolkit's root window, the main window on it, and the event loop.
#ifndef TRELVO_APP_START_UP_H_
#define TRELVO_APP_START_UP_H_

#include <string>

namespace trelvo {

// Creates the root window and TrelvoApp on it and runs the event loop until the user closes the
// window. When a batch worker is still running then, the process ends at once, here.
void run_main_app();

// Ends the process at once with a success status when a batch worker is still running: the
// worker uses the image library and the window's hand-over, and neither may be torn down under
// it, so no destructor runs at all. Returns when no worker runs.
void leave_if_batch_running();

// Tells the user that start-up failed with `reason`, in an error box. Returns the exit status.
int report_start_up_failure(const std::string& reason);

}  // namespace trelvo

#endif  // TRELVO_APP_START_UP_H_
