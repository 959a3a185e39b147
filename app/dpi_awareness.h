// Declares the process DPI-aware to Windows, so that on a display scaled above 100 % the pointer
// maps exactly onto the window's pixels and its corners can be grabbed for resizing.
#ifndef TRELVO_APP_DPI_AWARENESS_H_
#define TRELVO_APP_DPI_AWARENESS_H_

namespace trelvo {

// Per-monitor awareness through shcore, or system awareness through user32 where shcore cannot
// be called. Does nothing elsewhere than on Windows; never fails and reports nothing.
void enable_windows_dpi_awareness();

}  // namespace trelvo

#endif  // TRELVO_APP_DPI_AWARENESS_H_
