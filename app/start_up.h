// Program start-up: the toolkit's root window, the main window on it, and the event loop.
#ifndef TRELVO_APP_START_UP_H_
#define TRELVO_APP_START_UP_H_

#include <string>
#include <vector>

namespace trelvo {

// Hands the paths the program was given (what a desktop's "Open with" passes) to the user's
// window when one is open already, and returns; when that window refuses them (too many), says
// so in a message box and returns. Else creates the root window and TrelvoApp on
// it, adds the paths, takes those of later starts, and runs the event loop until the user closes
// the window. A batch still running then is aborted before this returns. `argc` and `argv` are
// main's.
void run_main_app(int& argc, char** argv);

// The paths among the toolkit's arguments (the program's name and the toolkit's own options
// left out), made absolute, in their order.
std::vector<std::string> command_line_paths();

// Tells the user that start-up failed with `reason`, in an error box. Returns the exit status.
int report_start_up_failure(int& argc, char** argv, const std::string& reason);

}  // namespace trelvo

#endif  // TRELVO_APP_START_UP_H_
